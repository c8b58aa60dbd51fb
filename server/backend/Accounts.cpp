/*
 * Creates accounts, signs players in and manages their sessions in the store. The tokens and
 * device secrets are random, and the database receives only their SHA-256 hashes, so lookups hash
 * what the caller presents. Anonymous and Social settle on an account and let NewSession add a
 * session row; Refresh rewrites that row, Verify reads it and SignOut deletes it. Refresh and
 * SignOut call onSessionEnded after their store write, so live listeners can be closed.
 */
#include <ctime>

#include "server/backend/Backend.h"
#include "server/backend/Crypto.h"
#include "server/store/SqlDb.h"

namespace keno::backend {

int64_t Accounts::Now() const { return settings_.clock ? settings_.clock() : static_cast<int64_t>(std::time(nullptr)); }

// Runs inside the caller's transaction, so the account work and the session row belong to the same
// write. The access token is returned and the refresh token goes out through `refresh`; neither
// can be read back from the table later. With the default settings and now = 1000, access ends at
// 4600 and refresh at 2593000.
std::string Accounts::NewSession(store::Tx& tx, const std::string& userId, std::string& refresh, int64_t now) {
    std::string access = RandomToken();
    refresh = RandomToken();
    // The player's sessions that can no longer be refreshed go, so a returning device does not
    // pile up one dead row per sign-in.
    static const char* purge = "DELETE FROM sessions WHERE user_id = $1 AND refresh_expires <= $2";
    // A session whose access has expired but whose refresh has not is kept, since Refresh can
    // still renew it.
    tx.Sql().Query(purge, {userId, now});
    static const char* q =
        "INSERT INTO sessions (user_id, access_hash, access_expires, refresh_hash, refresh_expires, created_at) "
        "VALUES ($1, $2, $3, $4, $5, $6)";
    tx.Sql().Query(q, {userId, Sha256Hex(access), now + settings_.sessionSeconds, Sha256Hex(refresh),
                       now + settings_.refreshSeconds, now});
    return access;
}

namespace {

// Fills only the account's part of the session. The expiry of 0 and the empty access hash must be
// replaced by the caller once the tokens exist.
std::optional<Session> FindAccount(store::Tx& tx, const std::string& userId) {
    static const char* q = "SELECT display_name, provider FROM accounts WHERE user_id = $1";
    auto r = tx.Sql().Query(q, {userId});
    if (r.Rows() == 0) return std::nullopt;
    return Session{userId, r.Text(0, 0), r.Text(0, 1), 0, ""};
}

}  // namespace

std::optional<SignIn> Accounts::Anonymous(const std::optional<std::string>& deviceSecret) {
    // A malformed secret is refused outright; it does not fall through to creating a new account.
    if (deviceSecret && !WellFormedToken(*deviceSecret)) return std::nullopt;
    int64_t now = Now();
    std::optional<SignIn> out;
    store_.Write([&](store::Tx& tx) {
        // Cleared at the start so that, should the store run this lambda again, no result of an
        // earlier run survives.
        out.reset();
        SignIn s;
        std::string userId;
        if (!deviceSecret) {
            // The plain secret leaves only in this reply. Its hash becomes the account's subject,
            // which is what a returning device is matched against.
            s.deviceSecret = RandomToken();
            userId = RandomId();
            static const char* q =
                "INSERT INTO accounts (user_id, provider, subject, display_name, created_at) "
                "VALUES ($1, 'anonymous', $2, '', $3)";
            tx.Sql().Query(q, {userId, Sha256Hex(s.deviceSecret), now});
            s.created = true;
        } else {
            std::string hash = Sha256Hex(*deviceSecret);
            static const char* q =
                "SELECT user_id, subject FROM accounts WHERE provider = 'anonymous' AND subject = $1";
            auto r = tx.Sql().Query(q, {hash});
            // Leaving the lambda here keeps `out` empty, so an unknown secret yields no sign-in.
            if (r.Rows() == 0 || !ConstantTimeEqual(r.Text(0, 1), hash)) return;
            userId = r.Text(0, 0);
        }
        // Dereferenced without a check because the account row was inserted or found earlier in
        // this same transaction.
        s.session = *FindAccount(tx, userId);
        s.idToken = NewSession(tx, userId, s.refreshToken, now);
        // Uses the same `now` as NewSession, so the expiry told to the caller equals the stored
        // one.
        s.session.expiresAt = now + settings_.sessionSeconds;
        s.session.accessHash = Sha256Hex(s.idToken);
        out = std::move(s);
    });
    return out;
}

std::string Accounts::ProviderToken(const std::string& account, const std::string& displayName) {
    std::string token = RandomToken();
    int64_t now = Now();
    store_.Write([&](store::Tx& tx) {
        // Expired provider tokens are dropped here, so the table holds only live ones.
        static const char* clean = "DELETE FROM provider_tokens WHERE expires_at <= $1";
        tx.Sql().Query(clean, {now});
        static const char* q =
            "INSERT INTO provider_tokens (token_hash, account, display_name, expires_at) "
            "VALUES ($1, $2, $3, $4)";
        tx.Sql().Query(q, {Sha256Hex(token), account, displayName, now + settings_.providerTokenSeconds});
    });
    return token;
}

std::optional<SignIn> Accounts::Social(const std::string& providerToken) {
    if (!WellFormedToken(providerToken)) return std::nullopt;
    int64_t now = Now();
    std::string hash = Sha256Hex(providerToken);
    std::optional<SignIn> out;
    store_.Write([&](store::Tx& tx) {
        out.reset();
        // Taking the token deletes it: it is exchanged once, even by simultaneous calls.
        static const char* take =
            "DELETE FROM provider_tokens WHERE token_hash = $1 AND expires_at > $2 "
            "RETURNING account, display_name, token_hash";
        // A token that expires exactly at `now` is no longer accepted, which matches the cleanup
        // in ProviderToken.
        auto t = tx.Sql().Query(take, {hash, now});
        if (t.Rows() == 0 || !ConstantTimeEqual(t.Text(0, 2), hash)) return;
        std::string account = t.Text(0, 0), name = t.Text(0, 1);
        SignIn s;
        static const char* insert =
            "INSERT INTO accounts (user_id, provider, subject, display_name, created_at) "
            "VALUES ($1, 'social', $2, $3, $4) ON CONFLICT (provider, subject) DO NOTHING "
            "RETURNING user_id";
        // For an account that already exists the conflict clause inserts nothing and returns no
        // row, so `created` is false and the fresh random id is discarded.
        auto ins = tx.Sql().Query(insert, {RandomId(), account, name, now});
        s.created = ins.Rows() > 0;
        static const char* find = "SELECT user_id FROM accounts WHERE provider = 'social' AND subject = $1";
        // The id is read separately because the insert returns none on a conflict; this query
        // finds both new and existing accounts.
        std::string userId = tx.Sql().Query(find, {account}).Text(0, 0);
        static const char* rename = "UPDATE accounts SET display_name = $2 WHERE user_id = $1";
        // A returning account takes over the display name carried by the token; for a new one this
        // writes the same name again.
        tx.Sql().Query(rename, {userId, name});
        s.session = *FindAccount(tx, userId);
        s.idToken = NewSession(tx, userId, s.refreshToken, now);
        s.session.expiresAt = now + settings_.sessionSeconds;
        s.session.accessHash = Sha256Hex(s.idToken);
        out = std::move(s);
    });
    return out;
}

std::optional<SignIn> Accounts::Refresh(const std::string& refreshToken) {
    if (!WellFormedToken(refreshToken)) return std::nullopt;
    int64_t now = Now();
    std::string hash = Sha256Hex(refreshToken);
    std::optional<SignIn> out;
    std::string endedHash;
    store_.Write([&](store::Tx& tx) {
        out.reset();
        endedHash.clear();
        SignIn s;
        std::string access = RandomToken();
        s.refreshToken = RandomToken();
        static const char* old = "SELECT access_hash FROM sessions WHERE refresh_hash = $1";
        // The old access hash has to be read before the update overwrites it, as RETURNING would
        // give the new values.
        auto o = tx.Sql().Query(old, {hash});
        if (o.Rows() > 0) endedHash = o.Text(0, 0);
        // Rotating in one statement: of two simultaneous refreshes with one token only one wins.
        static const char* q =
            "UPDATE sessions SET access_hash = $2, access_expires = $3, refresh_hash = $4, refresh_expires = $5 "
            "WHERE refresh_hash = $1 AND refresh_expires > $6 RETURNING user_id";
        auto r = tx.Sql().Query(q, {hash, Sha256Hex(access), now + settings_.sessionSeconds, Sha256Hex(s.refreshToken),
                                    now + settings_.refreshSeconds, now});
        // No row means the refresh token is unknown, expired or already rotated.
        if (r.Rows() == 0) return;
        auto acc = FindAccount(tx, r.Text(0, 0));
        if (!acc) return;
        s.session = *acc;
        s.session.expiresAt = now + settings_.sessionSeconds;
        s.idToken = access;
        s.session.accessHash = Sha256Hex(access);
        out = std::move(s);
    });
    // The previous idToken stops working: so do the streams opened with it.
    if (out && !endedHash.empty() && onSessionEnded) onSessionEnded(endedHash);
    return out;
}

std::optional<Session> Accounts::Verify(const std::string& idToken) {
    if (!WellFormedToken(idToken)) return std::nullopt;
    int64_t now = Now();
    std::string hash = Sha256Hex(idToken);
    std::optional<Session> out;
    store_.Glance([&](store::Tx& tx) {
        out.reset();
        // The join means that a session without an account row does not verify.
        static const char* q =
            "SELECT s.user_id, s.access_expires, s.access_hash, a.display_name, a.provider "
            "FROM sessions s JOIN accounts a ON a.user_id = s.user_id WHERE s.access_hash = $1";
        auto r = tx.Sql().Query(q, {hash});
        // The expiry second itself is already too late: with access_expires = 4600, a call at 4599
        // passes and one at 4600 fails.
        if (r.Rows() == 0 || !ConstantTimeEqual(r.Text(0, 2), hash) || r.Int(0, 1) <= now) return;
        out = Session{r.Text(0, 0), r.Text(0, 3), r.Text(0, 4), r.Int(0, 1), hash};
    });
    return out;
}

bool Accounts::SignOut(const std::string& idToken) {
    // A token whose access time has passed gives false here, and its session row stays in place.
    if (!Verify(idToken)) return false;
    std::string hash = Sha256Hex(idToken);
    bool done = false;
    store_.Write([&](store::Tx& tx) {
        static const char* q = "DELETE FROM sessions WHERE access_hash = $1 RETURNING id";
        // RETURNING shows whether this call removed the row. Of two simultaneous sign-outs with
        // one token, only the one that deleted it returns true and notifies the listeners.
        done = tx.Sql().Query(q, {hash}).Rows() > 0;
    });
    if (done && onSessionEnded) onSessionEnded(hash);
    return done;
}

bool Accounts::Exists(const std::string& userId) {
    bool found = false;
    store_.Glance([&](store::Tx& tx) {
        static const char* q = "SELECT 1 FROM accounts WHERE user_id = $1";
        found = tx.Sql().Query(q, {userId}).Rows() > 0;
    });
    return found;
}

}  // namespace keno::backend
