#pragma once
#include <cstdint>
#include <optional>
#include <string>

/// The game's server-tunable values. Every variable is class-wide and holds a usable built-in
/// value from the start; once per run start-up calls Init, and when the remote configuration
/// has fetched and activated, SetDefaultsToVariables copies the service's values in. A key
/// the service does not supply, a value that does not read in its type, and every key after a
/// failed fetch keep the value held before. Readers simply read the variables.
class RemoteConfigData {
public:
    static float initialCoin;
    static bool isTournamentactive;
    static std::string baseApiUrl;
    static float defaultBetForTournament;
    static float weeklyBonusAmount;
    static double secondsTonameChange;
    static float firstTimeSocialUserReward;
    static std::string rewardsForSpin;
    static std::string probabilityOfSpinReward;
    static int32_t noOfTimeCanSeeFreeAd;
    static int32_t noOfTimeCanSeeStoreAd;

    /// Logs "ConfiData :: Init Called" and starts the fetch. Start-up calls it once per run.
    void Init();
    /// Asks the remote configuration to fetch and activate; on success (main thread) copies the
    /// values into the variables. A failed fetch changes nothing.
    void SetDefaultValues();
    /// Reads every key into its variable, in declaration order of the keys below.
    void SetDefaultsToVariables();

    /// The activated value of `key` in each form; 0, false or empty text when there is none.
    static float GetRemoteFloatValue(const std::string& key);
    static bool GetRemoteBooleanValue(const std::string& key);
    static std::string GetRemoteStringValue(const std::string& key);
    static int32_t GetRemoteIntegerValue(const std::string& key);

    /// The same lookups, telling "no usable value" apart (a float that overflows counts as none;
    /// the integer is truncated to its low 32 bits as the variables take it).
    static std::optional<float> TryRemoteFloatValue(const std::string& key);
    static std::optional<bool> TryRemoteBooleanValue(const std::string& key);
    static std::optional<std::string> TryRemoteStringValue(const std::string& key);
    static std::optional<int32_t> TryRemoteIntegerValue(const std::string& key);

    /// The built-in base address of the game's web service: KENO_BASE_API_URL when that is an
    /// absolute http(s) address, else https://keno.example.org/keno2.
    static std::string DefaultBaseApiUrl();
    /// Whether the service may point the game at `url`: an absolute https address, or plain
    /// http to a loopback host; no user name or password in it, no query or fragment.
    static bool IsAcceptableBaseApiUrl(const std::string& url);
    /// Every variable back to its built-in value (tests, and a fresh run in one process).
    static void RestoreDefaults();
};
