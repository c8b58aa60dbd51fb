#pragma once
#include <string>

#include "engine/GameObject.h"
#include "web/WebService.h"

/// The user service: registers the player with the game's web service at the end of start-up,
/// reports name changes to it, keeps the push-messaging token in the cloud profile and carries
/// the player's id for the tournament requests. Created with the start-up scene, it lives for
/// the whole run; a copy met when that scene is loaded again removes itself.
class UserData : public Component {
public:
    static UserData* Instance;

    std::string fcmId;       ///< the push token registration was last given
    std::string USER;        ///< the registration endpoint's address
    std::string USERUPDATE;  ///< the name-update endpoint's address
    /// The signed-in player's id: set at every successful sign-in, cleared at sign-out.
    std::string user_Id;
    float user_Credit = 0;  ///< `credit` of the last successful registration's first user

    UserData();
    ~UserData() override;
    void Awake() override;
    void OnDestroy() override;
    std::string TypeName() const override { return "UserData"; }
    void Inspect(nlohmann::json& out) const override;

    /// Writes a push token of at least 5 characters to the signed-in player's "fcm_token".
    static void SaveFcmId(const std::string& fcmToken);
    /// Stores the token (when it is long enough) and registers the player, then opens the main
    /// menu 1 second after the reply.
    void LoadUserData(const std::string& fcmToken);
    Routine LoadingUsers(std::string fcmToken);
    /// Sends the current name to the web service.
    void UpdateUserName();
    /// Sends `name` as the player's new name; the reply tells whether the service took it.
    Pending<UserReply> UpdateUserName(const std::string& name);
    Routine UpdatingUserName();
    void LoadMainmenu();

private:
    std::string baseUrl_;  ///< the base address USER and USERUPDATE were formed from
};
