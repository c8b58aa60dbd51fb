#pragma once
#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "ui/Ui.h"

/// The profile panel: the avatar letter, name, level and id; the name change (at most once per
/// interval of the remote configuration, through the name rules of NameFilter, confirmed by the
/// web service before it is kept); sign-in or sign-out, the statistics, and the terms and
/// privacy pages. Made from its template by the main menu each time it opens; removed on close.
class Profile : public Component {
public:
    Text* iconText = nullptr;
    InputField* nameText = nullptr;
    std::string pname;
    Text* userId = nullptr;
    Text* errorText = nullptr;
    Button* edit = nullptr;
    Button* save = nullptr;
    std::vector<std::string> badWordsList;
    Image* currentPlatFormInAvtar = nullptr;
    Sprite androidPlatformSprite;
    Text* currentLevelText = nullptr;
    GameObject* loginObj = nullptr;
    GameObject* logoutObj = nullptr;
    /// The statistics panel, for a profile opened where there is no main menu.
    Prefab statsTemplate;

    void Awake() override;
    void Start() override;
    void Update() override;
    std::string TypeName() const override { return "Profile"; }
    void Inspect(nlohmann::json& out) const override;

    void OnClickEdit();
    void onTextValueChanged();
    void OnClickSave();
    /// The name rules (length, characters, the word list).
    bool isValidName(const std::string& name) const;
    void OnClickClose();
    void OnClickCancel();
    void OnClickPrivacyPolicy();
    void OnClickTermsCondition();
    void OnClickLogin();
    void OnClickLogout();
    void OnClickStats();

    /// Whether the player may change the name now: never changed, or the interval has passed
    /// on the game's clock. A stamp that does not read, or lies in the future, allows it.
    static bool CanChangeName();
    /// The interval between changes in seconds (the remote value; the default when unusable).
    static double NameChangeInterval();
    /// Keeps a name the service took (or could not be asked about: then it is sent again at
    /// the next start): the change time, the store, the cloud profile, the main menu's avatar.
    static void KeepName(const std::string& name, bool serviceHasIt);

    /// True while the web service is being asked about a new name.
    bool Saving() const { return saving_; }

private:
    void ShowError(const std::string& message);
    bool saving_ = false;
    Subscription textSub_;
};
