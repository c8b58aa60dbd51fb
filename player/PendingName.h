#pragma once
#include <string>

/// A name change the web service has not confirmed yet (it failed for the network): kept on
/// the device, made the player's name again at the next start and sent with the registration,
/// so the device and the service do not disagree silently.
namespace PendingName {
/// The preference that holds the name.
inline constexpr const char* KEY = "PendingPlayerName";
/// Keeps the name for the signed-in player.
void Keep(const std::string& name);
/// Forgets the signed-in player's waiting name (another player's stays).
void Clear();
/// The signed-in player's name waiting to be sent (empty when none).
std::string Get();
/// At start-up, before the registration: a waiting name becomes the player's name again (the
/// cloud profile may still hold the old one) and is written to the cloud profile.
void ApplyBeforeRegistration();
}  // namespace PendingName
