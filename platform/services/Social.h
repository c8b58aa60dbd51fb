#pragma once
#include <string>

/// The social-network sign-in as the game sees it. Until the sign-in service is connected
/// this stand-in is never signed in.
class SocialSignIn {
public:
    static bool IsInitialized();
    static bool IsLoggedIn();
    static void LogOut();
    /// For the stand-in provider and tests.
    static void SetLoggedIn(bool loggedIn);
};
