-- The icon of the bench tournament.
package.path = package.path .. ";" .. (os.getenv("KENO_BENCH_DIR") or ".") .. "/?.lua"
local c = require("common")
setup, done = c.setup, c.done

function request()
  return wrk.format("GET", c.base .. "/images/tournament/bench.png")
end
