/*
 * Holds one process-wide login flag, false at start, which LogOut clears and SetLoggedIn sets
 * either way.
 */
#include "Social.h"

#include "engine/Log.h"

namespace {
bool loggedIn = false;
}

bool SocialSignIn::IsInitialized() { return true; }
bool SocialSignIn::IsLoggedIn() { return loggedIn; }
void SocialSignIn::LogOut() {
    loggedIn = false;
    Log::Info("Social sign-in: logged out");
}
void SocialSignIn::SetLoggedIn(bool value) { loggedIn = value; }
