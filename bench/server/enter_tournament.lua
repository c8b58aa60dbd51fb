-- Entering the bench tournament again: each player is already in it with turns left, so every
-- reply is the refusal "already entered" path through the same transaction; counted apart.
package.path = package.path .. ";" .. (os.getenv("KENO_BENCH_DIR") or ".") .. "/?.lua"
local c = require("common")
setup, done = c.setup, c.done

function request()
  local p = math.random(0, c.players - 1)
  return c.post("/api/enter_tournament.php", "register_token=bench-" .. p .. "&token=" .. c.token ..
    "&tournament=" .. c.tournament)
end
