/*
 * Keeps the player's credits, counters, level, flags and time stamps, and saves them through
 * PlayerPrefs. Awake claims the single instance and loads credits and win statistics into members;
 * a later copy stops before that point. Many other values have no member: their getters read the
 * store and their setters write and save at once. Credits, level and some others are also sent to
 * the backend database under the signed-in player's id. A new highest balance in UpdateCoin leads
 * on to the leaderboards.
 */
#include "GameController.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Addresses.h"
#include "Leaderboards.h"
#include "UserData.h"
#include "RemoteConfigData.h"
#include "hosted/Backend.h"
#include "engine/Application.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Numbers.h"
#include "engine/Prefs.h"
#include "engine/SingleInstance.h"
#include "services/SoundManager.h"
#include "sdk/GameServices.h"
#include "sdk/Social.h"

GameController* GameController::Instance = nullptr;
int GameController::VIDEO_COINS_REWARD = 5000;
int GameController::CURRENT_VIDEO_COINS_REWARD = 0;

namespace {
// Levels from which settled games count toward the next level (the level table ends there).
constexpr int kXpCountFromLevel = 13;

std::string NowText() { return DateTime::ToText(Clock::Now()); }
std::string InMinutesText(double minutes) { return DateTime::ToText(DateTime::AddMinutes(Clock::Now(), minutes)); }
/// A stored stamp, or `fallback` when it is absent or unreadable.
std::string StampOr(const char* key, const std::string& fallback) {
    std::string s = PlayerPrefs::GetString(key, "");
    if (s.empty() || !DateTime::Parse(s)) return fallback;
    return s;
}
void Click() {
    if (SoundManager::Instance) SoundManager::Instance->PlayClickSound();
}
}  // namespace

GameController::GameController() = default;

// Releases the instance here as well as in OnDestroy, so Instance does not keep pointing at a
// deleted object if OnDestroy never ran. configData is owned by this object.
GameController::~GameController() {
    ReleaseInstance(Instance, this);
    delete configData;
}

void GameController::Awake() {
    freeCoinAmount = 2000;
    VIDEO_COINS_REWARD = 5000;
    termsAndConditionUrl = Addresses::WebSite() + "/terms-and-conditions/";
    privacyPolicyUrl = Addresses::WebSite() + "/privacy-policy/";
    // A later copy stays alive but inert: it has the reward amounts and page addresses set above,
    // yet loads no saved state and leaves primary_ unset.
    if (!ClaimInstance(Instance, this, LaterCopy::Inert)) return;
    primary_ = true;
    GameServices::knownLeaderboards.assign(Leaderboards::Names().begin(), Leaderboards::Names().end());
    if (!configData) configData = new RemoteConfigData();
    // The default goes in first, so a missing or unreadable stored balance leaves it in place.
    coins = GameConstants::INITIAL_CHIPS;
    if (PlayerPrefs::HasKey(COIN)) {
        if (auto v = Numbers::ParseDouble(PlayerPrefs::GetString(COIN, "")))
            coins = *v;
        else
            Log::Warning("Stored credits could not be read; starting from the default");
    }
    timeSinceBasicWin = PlayerPrefs::GetInt(TIME_SINCE_BASIC_WIN, 0);
    timeSinceBigWin = PlayerPrefs::GetInt(TIME_SINCE_BIG_WIN, 0);
    timeSinceHugeWin = PlayerPrefs::GetInt(TIME_SINCE_HUGE_WIN, 0);
    timeSinceMegaWin = PlayerPrefs::GetInt(TIME_SINCE_MEGA_WIN, 0);
    timeSinceJackpotWin = PlayerPrefs::GetInt(TIME_SINCE_JACKPOT_WIN, 0);
    totalBasicWin = PlayerPrefs::GetInt(TOTAL_BASIC_WIN, 0);
    totalBigWin = PlayerPrefs::GetInt(TOTAL_BIG_WIN, 0);
    totalHugeWin = PlayerPrefs::GetInt(TOTAL_HUGE_WIN, 0);
    totalMegaWin = PlayerPrefs::GetInt(TOTAL_MEGA_WIN, 0);
    totaljackpotWin = PlayerPrefs::GetInt(TOTAL_JACKPOT_WIN, 0);
}

void GameController::Start() {
    // The subscriptions are kept in members so that OnDestroy can end them.
    tokenSub_ = Backend::TokenReceived().Subscribe(
        [](const std::string& token) { Log::Info("Received Registration Token: " + MaskToken(token)); });
    messageSub_ = Backend::MessageReceived().Subscribe(
        [](const std::string& from) { Log::Info("Received a new message from: " + from); });
}

void GameController::OnDestroy() {
    tokenSub_.Reset();
    messageSub_.Reset();
    ReleaseInstance(Instance, this);
}

std::string GameController::MaskToken(const std::string& token) {
    if (token.size() <= 4) return "..." + token;
    // Enough to tell tokens apart in the log without writing them out: a token ending in 7xQ2 is
    // logged as ...7xQ2.
    return "..." + token.substr(token.size() - 4);
}

void GameController::WriteCloud(const std::string& key, const nlohmann::json& value) {
    const std::string id = Backend::Auth().CurrentUserId();
    if (id.empty()) return;  // no player yet: the local store stays the authority
    // The key becomes the last part of the path, so for a player id of abc the credits go to
    // users/abc/credits.
    Backend::Database().SetValue("users/" + id + "/" + key, value);
}

// ---- credits ---------------------------------------------------------------------------

void GameController::UpdateCoin(double amount) {
    // The amount is signed: a stake is taken with a negative value and a win added with a positive
    // one.
    coins += amount;
    // Reaching ten million raises a stored flag that stays up when the balance falls again.
    if (coins >= 10000000) SetAbleToPlayWithNewBet();
    // Stored as text because the balance is a double; a float preference would lose digits on
    // large balances. Awake parses the same text back.
    PlayerPrefs::SetString(COIN, Numbers::ToText(coins));
    PlayerPrefs::Save();
    WriteCloud("credits", coins);
    // Raised after both the member and the local store are up to date, so listeners can read
    // either.
    creditsChanged();
    const float asFloat = static_cast<float>(coins);
    // WIN_COINS holds the highest balance reached. Both sides are compared as floats, so a gain
    // too small for a float to show is not taken for a new record: 16777217 rounds to 16777216 and
    // does not beat a stored 16777216.
    if (PlayerPrefs::GetFloat("WIN_COINS", 0) < asFloat) {
        PlayerPrefs::SetFloat("WIN_COINS", asFloat);
        PlayerPrefs::Save();
        UpdateLeaderboards();
    }
}

std::string GameController::GetCoins() const { return Numbers::ToText(coins); }

// Puts a comma wherever the number of digits still to come is a multiple of three: for 1234567,
// before i = 1 (6 left) and i = 4 (3 left), giving 1,234,567. Expects bare digits, so callers take
// off the sign and fraction first.
static std::string Group(const std::string& digits) {
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string GameController::FormatN0(double amount) {
    // Infinity and NaN have no digits to group, so they are shown as 0.
    if (!std::isfinite(amount)) return "0";
    double r = std::round(amount);  // halves away from zero
    // Large enough for the longest result: the greatest double has 309 digits in fixed notation.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(r), std::chars_format::fixed, 0);
    std::string digits(buf, res.ptr);
    // The sign is taken from the rounded value, so -0.4 gives 0 rather than -0, while -2.5 gives
    // -3.
    return (r < 0 ? "-" : "") + Group(digits);
}

// The reverse of FormatN0: drops the commas and parses the rest, so 1,234 gives 1234. When parsing
// fails, out keeps its old value.
bool GameController::ParseN0(const std::string& text, double& out) {
    std::string plain;
    for (char c : text)
        if (c != ',') plain += c;
    auto v = Numbers::ParseDouble(plain);
    if (!v) return false;
    out = *v;
    return true;
}

std::string GameController::CurrencyConvertion_2(double amount) {
    double divisor = 0;
    const char* suffix = "";
    // Tested from the largest unit down, so the first match is the right one. Amounts below 1000,
    // negative ones included, match none and leave divisor at 0.
    if (amount >= 1e9)
        divisor = 1e9, suffix = "B";
    else if (amount >= 1e6)
        divisor = 1e6, suffix = "M";
    else if (amount >= 1e3)
        divisor = 1e3, suffix = "K";
    if (divisor == 0) return Numbers::ToText(amount);
    // Whole multiples are written without a decimal: 2000 becomes 2K.
    if (std::fmod(amount, divisor) == 0) return Numbers::ToText(amount / divisor) + suffix;
    // Rounds to tenths of the unit before formatting: 1234 gives 12.34, rounded to 12, and is
    // written as 1.2K.
    const double tenths = std::round(amount * 10 / divisor);
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, tenths / 10, std::chars_format::fixed, 1);
    return std::string(buf, res.ptr) + suffix;
}

// Groups the whole part and keeps the fraction as it is, unlike FormatN0, which rounds it away.
// The text -1234.5 is split into the sign, 1234 and .5, and comes back as -1,234.5.
std::string GameController::GetGormattedAmount(double amount) {
    std::string s = Numbers::ToText(amount);
    std::string sign;
    if (!s.empty() && s[0] == '-') {
        sign = "-";
        s.erase(0, 1);
    }
    size_t dot = s.find('.');
    std::string whole = dot == std::string::npos ? s : s.substr(0, dot);
    std::string frac = dot == std::string::npos ? "" : s.substr(dot);
    return sign + Group(whole) + frac;
}

// ---- counters --------------------------------------------------------------------------

void GameController::IncrementTotalGamePlayed() {
    // Has its own level condition and its own stored count, so it may do nothing while the total
    // below still goes up.
    IncrementGameplayCountForXp();
    // Counting from the stored value keeps the count right even if the in-memory copy was
    // never read on this screen.
    totalGamesPlayed = GetTotalGamesPlayed() + 1;
    PlayerPrefs::SetInt("totalGamesPlayed", totalGamesPlayed);
    PlayerPrefs::Save();
}

int GameController::GetTotalGamesPlayed() {
    // Refreshes the member as well as returning the value. With nothing stored the count reads as
    // 1, so the first IncrementTotalGamePlayed stores 2.
    totalGamesPlayed = PlayerPrefs::GetInt("totalGamesPlayed", 1);
    return totalGamesPlayed;
}

void GameController::IncrementTotalGameWin() {
    // The key must stay spelled exactly as it is in both this method and the getter; a corrected
    // spelling would lose the counts already saved on players' devices.
    PlayerPrefs::SetInt("TotalGamesWinCoun", GetTotalGameWin() + 1);
    PlayerPrefs::Save();
}
int GameController::GetTotalGameWin() const { return PlayerPrefs::GetInt("TotalGamesWinCoun", 0); }

// Stores the amount without comparing it, so the caller has to check GetBiggestWin first if the
// value is to remain a maximum. SetBiggestLoss works the same way.
void GameController::SetBiggestWin(float amount) {
    PlayerPrefs::SetFloat("BigWin", amount);
    PlayerPrefs::Save();
}
float GameController::GetBiggestWin() const { return PlayerPrefs::GetFloat("BigWin", 0); }
void GameController::SetBiggestLoss(float amount) {
    PlayerPrefs::SetFloat("BigLoss", amount);
    PlayerPrefs::Save();
}
float GameController::GetBiggestLoss() const { return PlayerPrefs::GetFloat("BigLoss", 0); }

void GameController::IncrementCurrentWinStreak() {
    PlayerPrefs::SetInt("CurrentWinStreak", GetCurrentWinStreak() + 1);
    PlayerPrefs::Save();
}
void GameController::ResetCurrentWinStreak() {
    PlayerPrefs::SetInt("CurrentWinStreak", 0);
    PlayerPrefs::Save();
}
int GameController::GetCurrentWinStreak() const { return PlayerPrefs::GetInt("CurrentWinStreak", 0); }
// A separate count from the current win streak: ResetCurrentWinStreak does not touch it.
void GameController::IncrementGameWinInRow() {
    PlayerPrefs::SetInt("GameWinInRow", GetGamesWinInRow() + 1);
    PlayerPrefs::Save();
}
int GameController::GetGamesWinInRow() const { return PlayerPrefs::GetInt("GameWinInRow", 0); }

// Records one settled game for five win tiers, numbered 0 to 4 in the order of the two arrays. A
// win in tier 2 sets timeSinceHugeWin to 0 and adds 1 to totalHugeWin, while the other four
// since-counters each go up by 1. With bWin false, all five go up and no total changes.
void GameController::UpdateStats(int tier, bool bWin) {
    // Both arrays must list the tiers in the same order, since one index picks from each.
    int* since[5] = {&timeSinceBasicWin, &timeSinceBigWin, &timeSinceHugeWin, &timeSinceMegaWin, &timeSinceJackpotWin};
    int* total[5] = {&totalBasicWin, &totalBigWin, &totalHugeWin, &totalMegaWin, &totaljackpotWin};
    for (int t = 0; t < 5; ++t) {
        if (bWin && t == tier) {
            *since[t] = 0;
            ++*total[t];
        } else {
            ++*since[t];
        }
    }
    SaveStats();
}

// Writes the same ten keys that Awake reads. A new tier has to be added in both places and in the
// arrays of UpdateStats, or its counts are lost on restart.
void GameController::SaveStats() {
    PlayerPrefs::SetInt(TIME_SINCE_BASIC_WIN, timeSinceBasicWin);
    PlayerPrefs::SetInt(TIME_SINCE_BIG_WIN, timeSinceBigWin);
    PlayerPrefs::SetInt(TIME_SINCE_HUGE_WIN, timeSinceHugeWin);
    PlayerPrefs::SetInt(TIME_SINCE_MEGA_WIN, timeSinceMegaWin);
    PlayerPrefs::SetInt(TIME_SINCE_JACKPOT_WIN, timeSinceJackpotWin);
    PlayerPrefs::SetInt(TOTAL_BASIC_WIN, totalBasicWin);
    PlayerPrefs::SetInt(TOTAL_BIG_WIN, totalBigWin);
    PlayerPrefs::SetInt(TOTAL_HUGE_WIN, totalHugeWin);
    PlayerPrefs::SetInt(TOTAL_MEGA_WIN, totalMegaWin);
    PlayerPrefs::SetInt(TOTAL_JACKPOT_WIN, totaljackpotWin);
    PlayerPrefs::Save();
}

void GameController::InCrementTournamnetWin() {
    PlayerPrefs::SetInt("TournamentsWinCount", GetTotalTournamentWin() + 1);
    PlayerPrefs::Save();
}
int GameController::GetTotalTournamentWin() const { return PlayerPrefs::GetInt("TournamentsWinCount", 0); }
void GameController::InCrementTournamentLoss() {
    PlayerPrefs::SetInt("TournamentLossCount", GetTotalTournamentLoss() + 1);
    PlayerPrefs::Save();
}
int GameController::GetTotalTournamentLoss() const { return PlayerPrefs::GetInt("TournamentLossCount", 0); }
void GameController::IncrementDoubleNothingWinCount() {
    PlayerPrefs::SetInt("DoubleNothingWinCount", GetDoubleNothingWnCount() + 1);
    PlayerPrefs::Save();
}
int GameController::GetDoubleNothingWnCount() const { return PlayerPrefs::GetInt("DoubleNothingWinCount", 0); }

// ---- progression -----------------------------------------------------------------------

int GameController::GetCurrentXpLevel() const { return PlayerPrefs::GetInt("CurrentXpLevel", 1); }

void GameController::SetCurrentXpLevel(int level) {
    PlayerPrefs::SetInt("CurrentXpLevel", level);
    // Setting level 10 raises the same flag as a balance of ten million does in UpdateCoin.
    if (GetCurrentXpLevel() == 10) SetAbleToPlayWithNewBet();
    PlayerPrefs::Save();
    WriteCloud("CurrentXpLevel", level);
}

void GameController::IncrementGameplayCountForXp() {
    // At level 12 a game leaves the count alone; from level 13 each game adds 1, both locally and
    // in the cloud.
    if (GetCurrentXpLevel() < kXpCountFromLevel) return;
    const int n = GetGameplayCountForXp() + 1;
    PlayerPrefs::SetInt("GetTotalGamesPlayedForXp", n);
    PlayerPrefs::Save();
    WriteCloud("GetTotalGamesPlayedForXp", n);
}
int GameController::GetGameplayCountForXp() const { return PlayerPrefs::GetInt("GetTotalGamesPlayedForXp", 0); }
void GameController::ResetGameplayCountForForXp() {
    PlayerPrefs::SetInt("GetTotalGamesPlayedForXp", 0);
    PlayerPrefs::Save();
}

bool GameController::IsAbleToPlayWitNewBet() const { return PlayerPrefs::GetInt("IsReadyToPlayWithNewBet", 0) == 1; }
// Raises the flag and has no counterpart that lowers it. Repeated calls store the same 1 again.
void GameController::SetAbleToPlayWithNewBet() {
    PlayerPrefs::SetInt("IsReadyToPlayWithNewBet", 1);
    PlayerPrefs::Save();
    WriteCloud("IsReadyToPlayWithNewBet", 1);
}

// ---- flags -----------------------------------------------------------------------------

void GameController::SetShowingWinPopupOnAuto() {
    // Flips the setting rather than setting it. It is off by default, so the first call turns it
    // on.
    PlayerPrefs::SetInt("IsShowWinPopOnAuto", GetIsShowingWinPopuOnAuto() ? 0 : 1);
    PlayerPrefs::Save();
}
bool GameController::GetIsShowingWinPopuOnAuto() const { return PlayerPrefs::GetInt("IsShowWinPopOnAuto", 0) == 1; }
void GameController::SetMiniGame() {
    // Also a toggle, but the default is on, so the first call turns mini games off.
    PlayerPrefs::SetInt("MiniGamePlay", CanMiniGamePlay() ? 0 : 1);
    PlayerPrefs::Save();
}
bool GameController::CanMiniGamePlay() const { return PlayerPrefs::GetInt("MiniGamePlay", 1) == 1; }
void GameController::SetSpeedTutoroalShowed() {
    PlayerPrefs::SetInt("IsSpeedTutorialShowed", 1);
    PlayerPrefs::Save();
}
bool GameController::IsSpeedTutorialShowed() const { return PlayerPrefs::GetInt("IsSpeedTutorialShowed", 0) == 1; }
void GameController::SetFirstTimeTournamentOpen() {
    PlayerPrefs::SetInt("FirstTimeTourOpen", 1);
    PlayerPrefs::Save();
}
int GameController::IsFirstTimeTournamentOpen() const { return PlayerPrefs::GetInt("FirstTimeTourOpen", 0); }

// ---- time stamps -----------------------------------------------------------------------

void GameController::SetTimeOfLastSpin() {
    // Stores a moment 60 minutes ahead, not the time of the spin: a call at 10:00 saves 11:00.
    // Code that reads LastSpinTime must treat it as the end of a wait.
    PlayerPrefs::SetString("LastSpinTime", InMinutesText(60));
    PlayerPrefs::Save();
}
// An empty result means there is no usable stamp; callers have to handle it before parsing.
std::string GameController::GetTimeOfLastSpin() const { return StampOr("LastSpinTime", ""); }
void GameController::SetTimeAfterVideoSAdVisible() {
    // 1440 minutes is 24 hours, so the stamp marks the same time on the next day.
    PlayerPrefs::SetString("VideoAdVisibleTime", InMinutesText(1440));
    PlayerPrefs::Save();
}
// Without a usable stamp this gives the current moment, which leaves no wait to run, where
// GetTimeOfLastSpin gives an empty text.
std::string GameController::GetTimeIsVideoAdVisible() const { return StampOr("VideoAdVisibleTime", NowText()); }
void GameController::SetTimeAfterHomeVideoSAdVisible() {
    PlayerPrefs::SetString("HomeVideoAdVisibleTime", InMinutesText(1440));
    PlayerPrefs::Save();
}
std::string GameController::GetTimeIsHomeVideoAdVisible() const { return StampOr("HomeVideoAdVisibleTime", NowText()); }
void GameController::SetTimeOfNameChange() {
    // Stores the moment of the change itself, with no waiting time added, so the reader has to add
    // any interval.
    PlayerPrefs::SetString("NameChangeTime", NowText());
    PlayerPrefs::Save();
}
std::string GameController::GetTimeOfNameChange() const { return StampOr("NameChangeTime", ""); }
void GameController::SetWeeklyRewardCollectedTime() {
    // Unlike the other stamps, this one is not put in PlayerPrefs: it lives in the member and, for
    // a signed-in player, in the cloud.
    lastWeeklyRewardCollectedTime = NowText();
    WriteCloud("sevenDayReward", lastWeeklyRewardCollectedTime);
}
std::string GameController::GetWeeklyRewardCollectedTime() const { return lastWeeklyRewardCollectedTime; }

// ---- video counters --------------------------------------------------------------------

void GameController::SetNoOfTimeStoreAdViwed(int count) {
    PlayerPrefs::SetInt("NoOfTimeStoreAdViwed", count);
    PlayerPrefs::Save();
}
int GameController::GetNoOfTimeStoreAdViewed() const { return PlayerPrefs::GetInt("NoOfTimeStoreAdViwed", 0); }
void GameController::SetNoOfTimeFreeAdViwed(int count) {
    PlayerPrefs::SetInt("NoOfTimeFreeAdViwed", count);
    PlayerPrefs::Save();
}
int GameController::GetNoOfTimeFreeAdViewed() const { return PlayerPrefs::GetInt("NoOfTimeFreeAdViwed", 0); }
void GameController::IncrementAdCountForSpin() {
    PlayerPrefs::SetInt("AdCountForSpin", GetAdCountForSpin() + 1);
    PlayerPrefs::Save();
}
int GameController::GetAdCountForSpin() const { return PlayerPrefs::GetInt("AdCountForSpin", 0); }
void GameController::ResetAdCountForSpin() {
    PlayerPrefs::SetInt("AdCountForSpin", 0);
    PlayerPrefs::Save();
}

// ---- account ---------------------------------------------------------------------------

void GameController::SetPlayername() { WriteCloud("name", PlayerName); }
std::string GameController::GetPlayername() const { return PlayerName; }

// Ends the social session first, then the backend one, clears the id held by UserData, and loads
// the Splash scene last, once no part of the old sign-in is left in these three places.
void GameController::SignOut() {
    Click();
    if (SocialSignIn::IsLoggedIn()) {
        try {
            SocialSignIn::LogOut();
        } catch (...) {
            // a failed social sign-out must not keep the player signed in here
        }
    }
    Backend::Auth().SignOut();
    // Requests made before the next sign-in must not go out under this player's id.
    if (UserData::Instance) UserData::Instance->user_Id.clear();
    Engine::LoadScene("Splash");
}

void GameController::ShowTermsAndCondition() { Application::OpenURL(termsAndConditionUrl); }
void GameController::ShowPrivacyPolicy() { Application::OpenURL(privacyPolicyUrl); }

// Reports the built-in leaderboards first, then calls leaderboardReporter if one has been set.
// UpdateCoin comes here on each new highest balance.
void GameController::UpdateLeaderboards() {
    Leaderboards::ReportAll(*this);
    if (leaderboardReporter) leaderboardReporter(*this);
}

// Copies members as they stand and reads nothing from the store, so totalGamesPlayed shows the
// value from the last GetTotalGamesPlayed or increment, which can be older than the saved one.
void GameController::Inspect(nlohmann::json& out) const {
    out["coins"] = coins;
    out["PlayerName"] = PlayerName;
    out["isGuest"] = isGuest;
    out["isFirstTimeToChangeName"] = isFirstTimeToChangeName;
    out["isfirstTimeSocialUserIn"] = isfirstTimeSocialUserIn;
    out["isTournamentRunning"] = isTournamentRunning;
    out["isShowTournamentpanelinHome"] = isShowTournamentpanelinHome;
    out["totalGamesPlayed"] = totalGamesPlayed;
    out["timeSinceBasicWin"] = timeSinceBasicWin;
    out["timeSinceBigWin"] = timeSinceBigWin;
    out["timeSinceHugeWin"] = timeSinceHugeWin;
    out["timeSinceMegaWin"] = timeSinceMegaWin;
    out["timeSinceJackpotWin"] = timeSinceJackpotWin;
    out["totalBasicWin"] = totalBasicWin;
    out["totalBigWin"] = totalBigWin;
    out["totalHugeWin"] = totalHugeWin;
    out["totalMegaWin"] = totalMegaWin;
    out["totaljackpotWin"] = totaljackpotWin;
    out["DailyBonusAmount"] = DailyBonusAmount;
    out["adForDailyBonus"] = adForDailyBonus;
    out["freeAd"] = freeAd;
    out["bspinThroughAd"] = bspinThroughAd;
    out["rewardAdThroughStore"] = rewardAdThroughStore;
    out["freeCoinAmount"] = freeCoinAmount;
    out["lastWeeklyRewardCollectedTime"] = lastWeeklyRewardCollectedTime;
    out["RateUsShown"] = RateUsShown;
    out["termsAndConditionUrl"] = termsAndConditionUrl;
    out["privacyPolicyUrl"] = privacyPolicyUrl;
    out["VIDEO_COINS_REWARD"] = VIDEO_COINS_REWARD;
    out["CURRENT_VIDEO_COINS_REWARD"] = CURRENT_VIDEO_COINS_REWARD;
    // Reports whether this copy won the claim in Awake, not whether Instance points to it now.
    out["isInstance"] = primary_;
}
