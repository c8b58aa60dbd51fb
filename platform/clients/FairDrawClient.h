#pragma once
// The fair-draw service of keno-server (/fair/...) through the signed-in session of the other
// clients.

#include <memory>

#include "clients/ServiceClients.h"
#include "hosted/FairDraws.h"

namespace ServiceClients {

/// The client behind the game's fair-draw seam. A reply that does not have the documented
/// shape (numbers that are not 20 distinct ones of 1..80, a missing seed or nonce) is reported
/// as a failure, so the game never plays a draw it could not check later.
class ServerFairDraws : public FairDrawService {
public:
    explicit ServerFairDraws(std::shared_ptr<Session> session) : session_(std::move(session)) {}
    std::string Account() const override { return session_->SignedIn() ? session_->UserId() : std::string(); }
    void Commitment(std::function<void(FairSeedReply)> done) override;
    void Draw(const FairDrawAsk& ask, std::function<void(FairDrawReply)> done) override;
    void NewSeed(std::function<void(FairRevealReply)> done) override;
    void SeedDraws(int64_t seedId, std::function<void(FairSeedDrawsReply)> done) override;

private:
    std::shared_ptr<Session> session_;
};

}  // namespace ServiceClients
