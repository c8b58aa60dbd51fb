#pragma once
// Conditions that end an auto-play run on their own, chosen by the player in the auto-play
// options pop-up and kept in the preference store. Without any of them auto play runs until
// the player stops it or the credits run short, as it always has.

#include <array>
#include <optional>
#include <string>

#include "engine/GameObject.h"
#include "ui/Ui.h"

/// The player's stop conditions. A stored value that cannot be read is no condition.
struct AutoPlayLimits {
    static constexpr std::array<int, 4> kGameCounts{10, 25, 50, 100};
    static constexpr const char* kGamesKey = "AutoPlayGames";            ///< int: 10, 25, 50, 100; else none
    static constexpr const char* kWinKey = "AutoPlayStopOnWin";          ///< amount as text; absent or 0: none
    static constexpr const char* kCreditsKey = "AutoPlayStopBelow";      ///< amount as text; absent or 0: none
    static constexpr const char* kJackpotKey = "AutoPlayStopOnJackpot";  ///< int 1: on

    int games = 0;               ///< games per run; 0 until stopped
    double stopOnWin = 0;        ///< stop once a single game wins at least this; 0 none
    double stopBelow = 0;        ///< stop once the credits are below this; 0 none
    bool stopOnJackpot = false;  ///< stop after a jackpot-tier win

    static AutoPlayLimits Load();
    /// Writes every key and saves the store.
    void Store() const;

    /// What a run has done so far, as the game screen knows it after a settled game.
    struct Run {
        int gamesPlayed = 0;
        double lastWin = 0;
        bool lastWasJackpot = false;
        double credits = 0;
    };
    /// Why the run stops after this game, in the words the player reads; nothing to go on.
    std::optional<std::string> StopReason(const Run& run) const;
};

/// The auto-play options pop-up: the number of games and the three stop conditions, each
/// stored as soon as it is changed, and a button that starts auto play at once.
class AutoPlayOptions : public Component {
public:
    /// Amount steps offered for the two amount conditions (0 = off).
    static constexpr std::array<double, 12> kWinSteps{0,      10000,   25000,   50000,    100000,   250000,
                                                      500000, 1000000, 5000000, 10000000, 50000000, 100000000};
    static constexpr std::array<double, 11> kCreditSteps{0,      1000,    5000,    10000,    50000,    100000,
                                                         500000, 1000000, 5000000, 10000000, 100000000};

    std::array<Button*, 5> gameButtons{};  ///< 10, 25, 50, 100, until stopped
    Text* winValue = nullptr;
    Text* creditsValue = nullptr;
    Text* jackpotValue = nullptr;
    Sprite chosenSprite = "button_green", otherSprite = "button_blue";

    std::string TypeName() const override { return "AutoPlayOptions"; }
    void Inspect(nlohmann::json& out) const override;

    /// Opens the pop-up showing the stored choices.
    void Open();
    /// index 0..3: that many games of kGameCounts; 4: until stopped.
    void ChooseGames(int index);
    void StepWin(int direction);
    void StepCredits(int direction);
    void ToggleJackpot();
    /// Closes the pop-up and starts auto play as a held START would.
    void PlayAuto();
    void Close();
    /// Shows `limits` on the labels and buttons.
    void Refresh();

    /// The text of an amount condition: "OFF" or the amount grouped ("100,000").
    static std::string AmountText(double amount);
    /// The next step from `current` in `direction` (a value between steps goes to its neighbour).
    template <size_t N>
    static double Step(const std::array<double, N>& steps, double current, int direction);

    AutoPlayLimits limits;
};
