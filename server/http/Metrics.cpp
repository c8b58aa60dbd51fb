/*
 * Counts request outcomes and durations per endpoint and renders them in the Prometheus text
 * format. Add hands out an Endpoint pointer, Record bumps that endpoint's atomic counters through
 * it, and Text reads them back. The endpoint list itself has no lock here, so Add must not overlap
 * Text.
 */
#include "server/http/Metrics.h"

#include <charconv>

namespace keno::http {
namespace {

// to_chars ignores the locale and writes no terminator, so the string ends at r.ptr.
std::string Num(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

Metrics::Endpoint* Metrics::Add(const std::string& name) {
    for (auto& e : endpoints_)
        if (e->name == name) return e.get();
    // Each Endpoint is allocated separately, so pointers handed out earlier survive growth of the
    // list.
    endpoints_.push_back(std::make_unique<Endpoint>());
    endpoints_.back()->name = name;
    return endpoints_.back().get();
}

void Metrics::Record(Endpoint* e, Outcome o, double seconds) {
    e->outcomes[static_cast<size_t>(o)].fetch_add(1, std::memory_order_relaxed);
    // A time equal to a bound falls in that bound's bucket; one above them all gets index
    // kBuckets.size(), printed as +Inf.
    size_t b = 0;
    while (b < kBuckets.size() && seconds > kBuckets[b]) ++b;
    e->buckets[b].fetch_add(1, std::memory_order_relaxed);
    e->count.fetch_add(1, std::memory_order_relaxed);
    e->sumMicros.fetch_add(static_cast<uint64_t>(seconds * 1e6), std::memory_order_relaxed);
}

std::string Metrics::Text() const {
    // Must follow the numeric order of Outcome, which Record uses as the index.
    static const char* names[3] = {"success", "refused", "error"};
    std::string out;
    out += "# HELP keno_requests_total Requests by endpoint and outcome.\n";
    out += "# TYPE keno_requests_total counter\n";
    for (auto& e : endpoints_)
        for (size_t o = 0; o < 3; ++o)
            out += "keno_requests_total{endpoint=\"" + e->name + "\",outcome=\"" + names[o] + "\"} " +
                   std::to_string(e->outcomes[o].load()) + "\n";
    out += "# HELP keno_request_duration_seconds Time to answer a request.\n";
    out += "# TYPE keno_request_duration_seconds histogram\n";
    for (auto& e : endpoints_) {
        // Record fills one bucket per request, but the format wants running totals: 2, 3, 1 print
        // as 2, 5, 6.
        uint64_t cum = 0;
        for (size_t b = 0; b <= kBuckets.size(); ++b) {
            cum += e->buckets[b].load();
            std::string le = b < kBuckets.size() ? Num(kBuckets[b]) : "+Inf";
            out += "keno_request_duration_seconds_bucket{endpoint=\"" + e->name + "\",le=\"" + le + "\"} " +
                   std::to_string(cum) + "\n";
        }
        out += "keno_request_duration_seconds_sum{endpoint=\"" + e->name + "\"} " +
               Num(static_cast<double>(e->sumMicros.load()) / 1e6) + "\n";
        out += "keno_request_duration_seconds_count{endpoint=\"" + e->name + "\"} " + std::to_string(e->count.load()) +
               "\n";
    }
    return out;
}

}  // namespace keno::http
