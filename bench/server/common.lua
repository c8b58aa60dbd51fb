-- Shared by the wrk scripts: form posts as the game sends them, and a count of replies that
-- were not successful (printed at the end, so a fast run of refusals is not mistaken for a
-- fast service).
local M = {}

M.token = os.getenv("KENO_TOKEN") or "73519"
M.base = os.getenv("KENO_BASE") or "/keno2"
M.players = tonumber(os.getenv("KENO_PLAYERS") or "2000")
M.tournament = os.getenv("KENO_TOURNAMENT") or "1"

function M.post(path, body)
  return wrk.format("POST", M.base .. path,
    { ["Content-Type"] = "application/x-www-form-urlencoded" }, body)
end

local threads = {}
function M.setup(thread)
  thread:set("id", #threads)
  table.insert(threads, thread)
end

function M.response(status, headers, body)
  if not string.find(body, '"success"', 1, true) then
    failed = (failed or 0) + 1
    if not firstFailure then firstFailure = status .. " " .. string.sub(body, 1, 120) end
  end
end

function M.done(summary, latency, requests)
  local failedTotal, example = 0, nil
  for _, t in ipairs(threads) do
    failedTotal = failedTotal + (t:get("failed") or 0)
    example = example or t:get("firstFailure")
  end
  io.write(string.format("requests %d, not successful %d, req/s %.0f, p50 %.2f ms, p99 %.2f ms\n",
    summary.requests, failedTotal, summary.requests / (summary.duration / 1e6),
    latency:percentile(50) / 1000, latency:percentile(99) / 1000))
  -- What an unsuccessful reply said, so that a refusal is not guessed at.
  if example then io.write("  first unsuccessful reply: " .. example .. "\n") end
end

return M
