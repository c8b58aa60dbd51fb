#pragma once
// Request counters by endpoint and outcome, and latency histograms by endpoint, written in the
// Prometheus text format. Endpoints are registered before serving, so counting takes no lock.

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace keno::http {

enum class Outcome { Success = 0, Refused = 1, Error = 2 };

class Metrics {
public:
    static constexpr std::array<double, 12> kBuckets = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                                        0.01,   0.025,   0.05,   0.1,   0.5,    2.5};
    struct Endpoint {
        std::string name;
        std::array<std::atomic<uint64_t>, 3> outcomes{};
        std::array<std::atomic<uint64_t>, kBuckets.size() + 1> buckets{};
        std::atomic<uint64_t> count{0};
        std::atomic<uint64_t> sumMicros{0};
    };

    /// Registers an endpoint; call before serving.
    Endpoint* Add(const std::string& name);
    void Record(Endpoint* e, Outcome o, double seconds);
    std::string Text() const;

private:
    std::vector<std::unique_ptr<Endpoint>> endpoints_;
};

}  // namespace keno::http
