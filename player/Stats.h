#pragma once
#include <cstdint>
#include <string>

#include "engine/GameObject.h"
#include "ui/Ui.h"

class XpLevelManager;

/// The statistics panel: the player's level with its progress and the lifetime figures of the
/// player state store, filled once when the panel starts. Made from its template by the main
/// menu, the profile and the settings; it closes itself.
class Stats : public Component {
public:
    Image* levelFiller = nullptr;
    Image* progressLevelFiller = nullptr;
    Text* levelText = nullptr;
    Text* playerProgression = nullptr;
    Text* totalGamesPlayed = nullptr;
    Text* totalGamesWon = nullptr;
    Text* totalGamesLost = nullptr;
    Text* biggestWin = nullptr;
    Text* biggestLoss = nullptr;
    Text* tournamnetWins = nullptr;
    Text* tournamentLosses = nullptr;
    Text* luckiestNumber = nullptr;
    Text* unLuckiestNumber = nullptr;
    /// Computes the level progress for the stored counters (the panel carries its own).
    XpLevelManager* xpLevel = nullptr;

    void Start() override;
    std::string TypeName() const override { return "Stats"; }
    void Inspect(nlohmann::json& out) const override;

    void UpdateStats();
    /// Bound to the close button: click sound, the panel goes 0.2 s later.
    void OnlickCloseBtn();

    /// Makes the panel from its template under `parent`, its body "Image" grown from 0.1 to
    /// `maxScale` by the open effect.
    static GameObject* Show(const Prefab& statsTemplate, GameObject* parent, float maxScale = 0.9f);

    /// The general number format of the stored records: at most 7 significant digits, no
    /// grouping, exponent form ("1.5E+07") from 10,000,000 up and below 0.0001.
    static std::string GeneralFormat(float value);
    /// The number drawn most often over all games (the lowest of equals), 0 before any draw.
    static int LuckiestNumber();
    /// The number drawn least often (the lowest of equals), 0 before any draw.
    static int UnluckiestNumber();
};
