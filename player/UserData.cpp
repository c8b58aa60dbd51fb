#include "UserData.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "GameController.h"
#include "PendingName.h"
#include "RemoteConfigData.h"
#include "Splash.h"
#include "hosted/Backend.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SingleInstance.h"
#include "web/WebService.h"

UserData* UserData::Instance = nullptr;

namespace {
constexpr double kMainMenuDelay = 1.0;
}

// The addresses are formed once, here: the object is created with the start-up scene, before
// the remote configuration has been fetched, so they carry the built-in base address.
UserData::UserData()
    : USER(RemoteConfigData::baseApiUrl + WebService::REGISTER_USER),
      USERUPDATE(RemoteConfigData::baseApiUrl + WebService::UPDATE_USER),
      baseUrl_(RemoteConfigData::baseApiUrl) {}

UserData::~UserData() { ReleaseInstance(Instance, this); }

void UserData::Awake() { ClaimInstance(Instance, this); }

void UserData::OnDestroy() { ReleaseInstance(Instance, this); }

void UserData::SaveFcmId(const std::string& fcmToken) {
    if (fcmToken.size() < 5) return;
    try {
        GameController::WriteCloud("fcm_token", fcmToken);  // skipped while nobody is signed in
    } catch (...) {
        // the token is written again before registration
    }
}

void UserData::LoadUserData(const std::string& fcmToken) {
    if (fcmToken.size() > 4) SaveFcmId(fcmToken);
    StartCoroutine(LoadingUsers(fcmToken));
}

Routine UserData::LoadingUsers(std::string fcmToken) {
    fcmId = fcmToken;
    PendingName::ApplyBeforeRegistration();
    const std::string playerId = Backend::Auth().CurrentUserId();
    GameController* gc = GameController::Instance;
    const WebService web(baseUrl_);
    auto reply = web.RegisterUser(playerId, gc ? gc->PlayerName : std::string(), fcmToken, gc ? gc->coins : 0);
    co_await reply.Wait();
    const UserReply& r = reply.Value();
    if (r.status == ReplyStatus::Success && !r.user.empty()) {
        user_Id = Backend::Auth().CurrentUserId();
        user_Credit = r.user.front().credit;
        PendingName::Clear();  // the registration carried the current name
        if (Splash* splash = Splash::Current()) splash->ShowUserIdAndAppVersion();
    }
    // Whatever the reply, the game goes on to the main menu.
    Invoke("LoadMainmenu", kMainMenuDelay, [this] { LoadMainmenu(); });
}

void UserData::UpdateUserName() { StartCoroutine(UpdatingUserName()); }

Pending<UserReply> UserData::UpdateUserName(const std::string& name) {
    const WebService web(baseUrl_);
    return web.UpdateUser(Backend::Auth().CurrentUserId(), name, fcmId);
}

Routine UserData::UpdatingUserName() {
    GameController* gc = GameController::Instance;
    const WebService web(baseUrl_);
    auto reply = web.UpdateUser(Backend::Auth().CurrentUserId(), gc ? gc->PlayerName : std::string(), fcmId);
    co_await reply.Wait();
    // The client has logged the outcome; a failed update is not retried.
}

void UserData::LoadMainmenu() { Engine::LoadScene("MainMenu"); }

void UserData::Inspect(nlohmann::json& out) const {
    out["user_Id"] = user_Id;
    out["user_Credit"] = user_Credit;
    out["USER"] = USER;
    out["USERUPDATE"] = USERUPDATE;
    out["fcmId"] = GameController::MaskToken(fcmId);
    out["isInstance"] = Instance == this;
}
