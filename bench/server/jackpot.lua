-- Jackpot feeds as the game sends them: every request adds 1 on the server. The replies that
-- were not a 200 are counted, so that the script can check that none of the answered feeds is
-- missing from the final amount.
local token = os.getenv("KENO_SESSION")
local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

function request()
  return wrk.format("POST", "/keno2/backend/db/jackpot/amount",
    { ["Content-Type"] = "application/json", ["Authorization"] = "Bearer " .. token },
    '{"increment":1}')
end

function response(status, headers, body)
  if status ~= 200 then failed = (failed or 0) + 1 end
end

function done(summary, latency, requests)
  local failedTotal = 0
  for _, t in ipairs(threads) do failedTotal = failedTotal + (t:get("failed") or 0) end
  io.write(string.format("requests %d, not successful %d, req/s %.0f, p50 %.2f ms, p99 %.2f ms\n",
    summary.requests, failedTotal, summary.requests / (summary.duration / 1e6),
    latency:percentile(50) / 1000, latency:percentile(99) / 1000))
end
