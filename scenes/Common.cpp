/*
 * Holds the pieces that scenes are put together from, along with the choice of which game scene to
 * load. The screen's shape decides between the phone and the tablet scene name, and the tournament
 * flag between the two families. Registration calls one function per group of scenes. The scene
 * parts work on an object handed in by the caller: one makes the canvas, one adds the service
 * objects, and one builds a hidden message pop-up that its own button closes.
 */
#include <cmath>

#include "Scenes.h"
#include "TournamentScenes.h"
#include "engine/Engine.h"
#include "engine/Time.h"
#include "player/GameController.h"
#include "progression/AdsManager.h"
#include "services/CoroutineUtility.h"
#include "services/SoundManager.h"
#include "services/VibrationController.h"
#include "shell/PopUp.h"

std::string GameSceneFor(int width, int height, bool tournament) {
    // The division is done in double, because two ints would truncate. 2048 x 1536 gives 1.33 and
    // picks the tablet scene, while 1080 x 1920 gives 0.56 and picks the phone one. A height of
    // zero or less gives ratio 0, which also means phone.
    const double ratio = height > 0 ? static_cast<double>(width) / height : 0;
    const bool tablet = ratio >= 1.2 && ratio <= 1.5;
    if (tournament) return tablet ? "TournamentGamePlay_Ipad" : "TournamentGamePlay";
    return tablet ? "GamePlay_ipad" : "GamePlay";
}

std::string GameScene(bool tournament) { return GameSceneFor(Screen::width, Screen::height, tournament); }

namespace SceneParts {

GameObject* Canvas(GameObject& root, Vec2 size) {
    auto* canvas = root.AddChild("Canvas");
    // Half the size puts the canvas's centre in the middle of the screen area, so a child at {0,
    // 0} is centred.
    canvas->transform.localPosition = {size.x / 2, size.y / 2};
    canvas->transform.size = size;
    auto* bg = canvas->AddComponent<Image>();
    bg->sprite = "background";
    bg->color = Palette::Night;
    bg->raycastTarget = false;
    return canvas;
}

void Services(GameObject& root) {
    // The four services tested through Instance are added just when none exists yet, so building
    // another scene while they live makes no second copy. The CoroutineUtility at the end has no
    // such test and is added on each call.
    if (!GameController::Instance) root.AddChild("GameController")->AddComponent<GameController>();
    if (!SoundManager::Instance) {
        auto* smObj = root.AddChild("SoundManager");
        auto* sm = smObj->AddComponent<SoundManager>();
        smObj->AddComponent<AudioSource>();  // the music; the first source
        smObj->AddComponent<AudioSource>();  // clicks and the sounds that cut one another off
        sm->btnSound = MakeClip("click", 0.08f);
        sm->GameOver = MakeClip("game_over", 1.5f);
        sm->LevelComplete = MakeClip("game_win", 1.2f);
        sm->correctSound = MakeClip("correct", 0.3f);
        sm->StartTimer = MakeClip("start", 0.4f);
        sm->confettiBlast = MakeClip("confetti", 1.0f);
        sm->specialWin = MakeClip("special_win", 1.5f);
        sm->jackpotWin = MakeClip("jackpot", 2.0f);
        sm->achievementPopupSound = MakeClip("achievement", 1.0f);
        sm->coinCollectSound = MakeClip("coin_collect", 0.5f);
        sm->clipSpinWheelRotSlow = MakeClip("spin_slow", 1.0f);
        sm->clipSpinWheelRotMid = MakeClip("spin_mid", 0.8f);
        sm->clipSpinWheelRotFast = MakeClip("spin_fast", 0.5f);
        sm->introMusic = MakeClip("music_game", 17.2f);
        sm->ambientMusic = MakeClip("music_menu", 20.0f);
    }
    if (!VibrationController::Instance) root.AddChild("VibrationController")->AddComponent<VibrationController>();
    if (!AdsManager::Instance) root.AddChild("AdsManager")->AddComponent<AdsManager>();
    root.AddChild("CoroutineUtility")->AddComponent<vrb::Utils::CoroutineUtility>();
}

GameObject* MessagePopUp(GameObject* canvas, const std::string& name, Vec2 canvasSize, Vec2 bodySize,
                         const std::string& title, const std::string& message) {
    auto* popup = ui::Panel(canvas, name, {0, 0}, canvasSize, Palette::Dim);
    popup->GetComponent<Image>()->raycastTarget = false;  // takes touches once opened for a second
    auto* pop = popup->AddComponent<PopUp>();
    auto* body = ui::Panel(popup, "Image", {0, 0}, bodySize, Palette::Panel, 36);
    body->GetComponent<Image>()->sprite = "panel";
    // Positions count from the body's centre with y growing downwards, so the title's negative y
    // is near the top. A body 600 high puts the title at -230, a 300 high message at -10 and the
    // button at 220. The height must be above 300 or the message gets no room.
    ui::Label(body, "Title", {0, -bodySize.y / 2 + 70}, {bodySize.x - 60, 90}, title, 56, Palette::Gold)->bold = true;
    auto* msg = ui::Label(body, "Message", {0, -10}, {bodySize.x - 80, bodySize.y - 300}, message, 40);
    (void)msg;
    auto* close =
        ui::MakeButton(body, "Close", {0, bodySize.y / 2 - 80}, {300, 100}, "OK", Palette::Green, "button_green");
    close->AddListener([pop] { pop->ClosePopUp(); });
    popup->SetActive(false);
    return popup;
}

}  // namespace SceneParts

void RegisterGamePlayScenes();
void RegisterSplashScene();
void RegisterMainMenuScene();

void RegisterAllScenes() {
    RegisterSplashScene();
    RegisterMainMenuScene();
    RegisterGamePlayScenes();
    RegisterTournamentScenes();
}
