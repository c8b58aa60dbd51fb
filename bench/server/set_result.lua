-- Result reports: each wrk thread owns a slice of the players and reports rising totals for
-- them in turn, so every report is a valid new result (turn + 1, win + 100 per turn).
package.path = package.path .. ";" .. (os.getenv("KENO_BENCH_DIR") or ".") .. "/?.lua"
local c = require("common")
setup, response, done = c.setup, c.response, c.done

local n = 0
local slice, first
function init(args)
  local threadsTotal = tonumber(os.getenv("KENO_THREADS") or "4")
  slice = math.floor(c.players / threadsTotal)
  first = id * slice
end

function request()
  local p = first + (n % slice)
  local turn = math.floor(n / slice) + 1
  n = n + 1
  return c.post("/api/set_result.php", "token=" .. c.token .. "&register_token=bench-" .. p ..
    "&tournament=" .. c.tournament .. "&win=" .. (turn * 100) .. "&turn=" .. turn)
end
