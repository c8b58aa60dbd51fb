/*
 * Keeps class-wide settings that start at built-in values and are overwritten, key by key, with
 * what the remote configuration supplies. Init starts the fetch, and its completion copies the
 * values in through the Try lookups, whose empty result leaves a variable alone. The base address
 * and the two number lists must also pass a format check first. Code that reads a setting before
 * the completion has run sees the earlier value.
 */
#include "RemoteConfigData.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "hosted/Backend.h"
#include "engine/Log.h"
#include "engine/Numbers.h"
#include "net/Url.h"

namespace {
constexpr const char* kBuiltInBaseApiUrl = "https://keno.example.org/keno2";
// The built-in lists do not pass through IsNumberList, so an edit here has to keep its form by
// hand: whole numbers, commas, no spaces.
constexpr const char* kDefaultRewardsForSpin = "100,200,300,400,500,600,700,800";
constexpr const char* kDefaultProbabilityOfSpinReward = "70,50,30,20,20,10,5,5";

/// The wheel lists' form: whole numbers (32-bit) separated by commas, no spaces.
bool IsNumberList(const std::string& text) {
    if (text.empty()) return false;
    size_t start = 0;
    // Each pass takes the text up to the next comma. "100,200" yields "100" and then "200"; "100,"
    // leaves an empty last piece, because start then equals the length, and is refused.
    for (;;) {
        size_t comma = text.find(',', start);
        std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        auto v = Numbers::ParseInt(piece);
        // The character test turns away spellings such as "+5", "1.0" and "1e3" whatever ParseInt
        // makes of them. The test of v must stay ahead of the range checks that dereference it.
        if (piece.empty() || piece.find_first_of("+.eE ") != std::string::npos || !v ||
            *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
            return false;
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}
}  // namespace

float RemoteConfigData::initialCoin = 20000;
bool RemoteConfigData::isTournamentactive = true;
// This initialiser runs code during static initialisation, so DefaultBaseApiUrl and what it calls
// must not rely on globals of other source files that are themselves set up at run time.
std::string RemoteConfigData::baseApiUrl = RemoteConfigData::DefaultBaseApiUrl();
float RemoteConfigData::defaultBetForTournament = 1000;
float RemoteConfigData::weeklyBonusAmount = 1000000;
double RemoteConfigData::secondsTonameChange = 86400;
float RemoteConfigData::firstTimeSocialUserReward = 10000;
std::string RemoteConfigData::rewardsForSpin = kDefaultRewardsForSpin;
std::string RemoteConfigData::probabilityOfSpinReward = kDefaultProbabilityOfSpinReward;
int32_t RemoteConfigData::noOfTimeCanSeeFreeAd = 3;
int32_t RemoteConfigData::noOfTimeCanSeeStoreAd = 3;

std::string RemoteConfigData::DefaultBaseApiUrl() {
    // The operator's override may name any http(s) host (a shared server on the LAN); only
    // addresses handed out by the remote service are held to the stricter rule.
    if (const char* env = std::getenv("KENO_BASE_API_URL"); env && *env) {
        // An override that does not parse falls through to the built-in address without a log
        // line.
        if (Url::ParseHttp(env)) return env;
    }
    return kBuiltInBaseApiUrl;
}

bool RemoteConfigData::IsAcceptableBaseApiUrl(const std::string& url) {
    auto u = Url::ParseHttp(url);
    if (!u || u->hasUserInfo || u->hasQueryOrFragment) return false;
    return u->scheme == "https" || Url::IsLoopbackHost(u->host);
}

// The numbers repeat the initialisers above, so a changed built-in value has to be changed in both
// places; the address and the two lists share their source. The environment is read again here.
void RemoteConfigData::RestoreDefaults() {
    initialCoin = 20000;
    isTournamentactive = true;
    baseApiUrl = DefaultBaseApiUrl();
    defaultBetForTournament = 1000;
    weeklyBonusAmount = 1000000;
    secondsTonameChange = 86400;
    firstTimeSocialUserReward = 10000;
    rewardsForSpin = kDefaultRewardsForSpin;
    probabilityOfSpinReward = kDefaultProbabilityOfSpinReward;
    noOfTimeCanSeeFreeAd = 3;
    noOfTimeCanSeeStoreAd = 3;
}

void RemoteConfigData::Init() {
    Log::Info("ConfiData :: Init Called");
    SetDefaultValues();
}

void RemoteConfigData::SetDefaultValues() {
    // The holder lives as long as the player state store, i.e. the whole run; the completion
    // only touches the class-wide variables and never this object.
    Backend::Config().FetchAndActivate([](bool ok) {
        // Values taken from an earlier successful fetch in the same process also stay.
        if (!ok) {
            Log::Warning("Remote configuration fetch failed; keeping the current values");
            return;
        }
        // A temporary is enough, since the method writes only static members.
        RemoteConfigData().SetDefaultsToVariables();
    });
}

// Each key is handled on its own, so one unusable value does not hold back the others.
void RemoteConfigData::SetDefaultsToVariables() {
    if (auto v = TryRemoteFloatValue("initial_coins")) initialCoin = *v;
    if (auto v = TryRemoteBooleanValue("istournament_active")) isTournamentactive = *v;
    if (auto v = TryRemoteFloatValue("defaultBet_Tournament")) defaultBetForTournament = *v;
    if (auto v = TryRemoteFloatValue("vip_BonusAmount")) weeklyBonusAmount = *v;
    // The value passes through a float before it is widened, so whole seconds are exact only up to
    // 2^24 = 16777216, about 194 days; 86400 is unaffected.
    if (auto v = TryRemoteFloatValue("SecondsToNameChange")) secondsTonameChange = static_cast<double>(*v);
    if (auto v = TryRemoteFloatValue("firstTimeSocialUserReward")) firstTimeSocialUserReward = *v;
    if (auto v = TryRemoteStringValue("base_api_url_v2")) {
        if (IsAcceptableBaseApiUrl(*v))
            baseApiUrl = *v;
        else
            Log::Warning("Remote base_api_url_v2 is not an acceptable address; keeping " + baseApiUrl);
    }
    // A list that fails the form check is dropped without a log line, unlike a refused address.
    if (auto v = TryRemoteStringValue("rewardsForSpin"); v && IsNumberList(*v)) rewardsForSpin = *v;
    if (auto v = TryRemoteStringValue("probabilityOfSpinReward"); v && IsNumberList(*v)) probabilityOfSpinReward = *v;
    if (auto v = TryRemoteIntegerValue("noOfTimeCanSeeFreeAd")) noOfTimeCanSeeFreeAd = *v;
    if (auto v = TryRemoteIntegerValue("noOfTimeCanSeeStoreAd")) noOfTimeCanSeeStoreAd = *v;
}

std::optional<float> RemoteConfigData::TryRemoteFloatValue(const std::string& key) {
    auto d = Backend::Config().GetDouble(key);
    if (!d) return std::nullopt;
    // Narrowing comes before the finiteness test because a value such as 1e39 is finite as a
    // double and becomes infinite only as a float.
    const float f = static_cast<float>(*d);
    if (!std::isfinite(f)) return std::nullopt;  // beyond a float: not a usable value
    return f;
}

std::optional<bool> RemoteConfigData::TryRemoteBooleanValue(const std::string& key) {
    return Backend::Config().GetBoolean(key);
}

std::optional<std::string> RemoteConfigData::TryRemoteStringValue(const std::string& key) {
    return Backend::Config().GetString(key);
}

// Large values wrap instead of being refused: 4294967299, which is 2^32 + 3, comes out as 3. Going
// through the unsigned types makes that reduction well defined.
std::optional<int32_t> RemoteConfigData::TryRemoteIntegerValue(const std::string& key) {
    auto v = Backend::Config().GetInt64(key);
    if (!v) return std::nullopt;
    // The low 32 bits, as two's complement.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*v)));
}

// This and the three lookups below cannot tell a missing key from a real 0, false or empty text.
// SetDefaultsToVariables therefore uses the Try forms; with these, an absent key would wipe out a
// built-in value.
float RemoteConfigData::GetRemoteFloatValue(const std::string& key) { return TryRemoteFloatValue(key).value_or(0.0f); }
bool RemoteConfigData::GetRemoteBooleanValue(const std::string& key) {
    return TryRemoteBooleanValue(key).value_or(false);
}
std::string RemoteConfigData::GetRemoteStringValue(const std::string& key) {
    return TryRemoteStringValue(key).value_or(std::string());
}
int32_t RemoteConfigData::GetRemoteIntegerValue(const std::string& key) {
    return TryRemoteIntegerValue(key).value_or(0);
}
