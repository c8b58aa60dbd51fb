#include "Ads.h"

#include "engine/Log.h"

namespace {
int gShowRequests = 0;
}

bool Ads::IsReady(const std::string&) { return false; }

void Ads::Show(const std::string& placementId) {
    ++gShowRequests;
    if (!IsReady(placementId)) {
        Log::Info("Ads: no video ready for " + placementId);
        return;
    }
}

int Ads::ShowRequestCount() { return gShowRequests; }
void Ads::ResetForTests() {
    gShowRequests = 0;
    onFinished = nullptr;
}
