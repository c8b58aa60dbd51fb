-- Registration again of a random registered player (the game registers at every start).
package.path = package.path .. ";" .. (os.getenv("KENO_BENCH_DIR") or ".") .. "/?.lua"
local c = require("common")
setup, response, done = c.setup, c.response, c.done

function request()
  local p = math.random(0, c.players - 1)
  return c.post("/api/register_user.php", "register_token=bench-" .. p .. "&token=" .. c.token ..
    "&name=Bench+" .. p .. "&fcm=&credit=1000")
end
