// What finding a request's client address costs the HTTP core: nothing to do (no trusted
// proxies), an untrusted peer that sends a header anyway, and a trusted proxy's chain.
//
//   client_address_bench [google benchmark flags]

#include <benchmark/benchmark.h>

#include "server/http/ClientAddress.h"

namespace {

using keno::http::AddressSet;
using keno::http::ClientAddress;

void Run(benchmark::State& state, const char* trusted, const char* peer, const char* header) {
    AddressSet set = *AddressSet::Parse(trusted);
    for (auto _ : state) benchmark::DoNotOptimize(ClientAddress(set, peer, header));
}

void NoProxies(benchmark::State& s) { Run(s, "", "203.0.113.5", "198.51.100.1"); }
void UntrustedPeer(benchmark::State& s) { Run(s, "10.0.0.0/8, ::1", "203.0.113.5", "198.51.100.1"); }
void TrustedOneHop(benchmark::State& s) { Run(s, "127.0.0.1, ::1", "127.0.0.1", "198.51.100.1"); }
void TrustedThreeHops(benchmark::State& s) {
    Run(s, "10.0.0.0/8, 172.16.0.0/12, 2001:db8::/32", "10.0.0.2", "192.0.2.9, 198.51.100.1, 172.16.4.4, 10.1.1.1");
}

BENCHMARK(NoProxies);
BENCHMARK(UntrustedPeer);
BENCHMARK(TrustedOneHop);
BENCHMARK(TrustedThreeHops);

}  // namespace

BENCHMARK_MAIN();
