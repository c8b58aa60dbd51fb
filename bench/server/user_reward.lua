-- The unclaimed rewards of a random registered player (none: an empty list, the common case).
package.path = package.path .. ";" .. (os.getenv("KENO_BENCH_DIR") or ".") .. "/?.lua"
local c = require("common")
setup, response, done = c.setup, c.response, c.done

function request()
  local p = math.random(0, c.players - 1)
  return c.post("/api/user_reward.php", "register_token=bench-" .. p .. "&token=" .. c.token)
end
