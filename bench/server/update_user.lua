-- A name change of a random registered player.
package.path = package.path .. ";" .. (os.getenv("KENO_BENCH_DIR") or ".") .. "/?.lua"
local c = require("common")
setup, response, done = c.setup, c.response, c.done

function request()
  local p = math.random(0, c.players - 1)
  return c.post("/api/update_user.php", "register_token=bench-" .. p .. "&token=" .. c.token ..
    "&name=Renamed+" .. p .. "&fcm=")
end
