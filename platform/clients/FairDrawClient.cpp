/*
 * Asks the fair-draw service for commitments, draws, new seeds and past draws, and turns its JSON
 * replies into typed results. Each method sends a signed request through the shared session,
 * parses the body as an object and passes the fields through the small readers at the top. A
 * result becomes ok after its required fields have passed; otherwise it carries an error text. The
 * reply handlers hold the caller's callback and no pointer to this object, so no state is kept
 * here between calls, and the caller has to carry the nonce forward from nextNonce.
 */
#include "clients/FairDrawClient.h"

#include <algorithm>
#include <array>

#include "net/Json.h"

namespace ServiceClients {

namespace {

using nlohmann::json;

// A missing field, a wrong type and too small a number all give nothing, so callers have one
// failure to test. With least 1, both 0 and 5.0 are refused, since the JSON library holds 5.0 as a
// float.
std::optional<int64_t> WholeAtLeast(const json& object, const char* key, int64_t least) {
    const json* v = JsonReader::Find(object, key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    // An unsigned value beyond the int64 range turns negative here and so fails the test against a
    // least of 0 or 1.
    const int64_t n = v->get<int64_t>();
    if (n < least) return std::nullopt;
    return n;
}

/// A seed object {"seedId", "commitment", "nextNonce"} of the documented form.
std::optional<FairSeed> ReadSeed(const json* object) {
    if (!object || !object->is_object()) return std::nullopt;
    auto id = WholeAtLeast(*object, "seedId", 1);
    auto nonce = WholeAtLeast(*object, "nextNonce", 0);
    const json* c = JsonReader::Find(*object, "commitment");
    if (!id || !nonce || !c || !c->is_string()) return std::nullopt;
    const std::string commitment = c->get<std::string>();
    // 64 lower-case hex digits spell 32 bytes. Upper-case digits are refused too, so the
    // commitment has one accepted spelling.
    const bool hex = commitment.size() == 64 && std::all_of(commitment.begin(), commitment.end(), [](char ch) {
                         return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f');
                     });
    if (!hex) return std::nullopt;
    // The cast cannot wrap, because the nonce was read with a least value of 0.
    return FairSeed{*id, commitment, static_cast<uint64_t>(*nonce)};
}

/// The 20 numbers of a draw, when they are 20 distinct whole numbers of 1..80.
std::optional<std::vector<int>> ReadNumbers(const json* value) {
    if (!value || !value->is_array() || value->size() != 20) return std::nullopt;
    // 81 slots let a number of 1..80 index the table directly; slot 0 stays unused.
    std::array<bool, 81> seen{};
    std::vector<int> out;
    for (const json& n : *value) {
        if (!n.is_number_integer()) return std::nullopt;
        const int64_t v = n.get<int64_t>();
        // The range is tested before the table is read, so 81 or -1 cannot index outside it.
        // Together with the size test above, a list that gets through holds exactly 20 different
        // numbers, kept in the service's order.
        if (v < 1 || v > 80 || seen[static_cast<size_t>(v)]) return std::nullopt;
        seen[static_cast<size_t>(v)] = true;
        out.push_back(static_cast<int>(v));
    }
    return out;
}

// A reply with status 200 gets here when its body failed the checks. DescribeFailure would call
// that "HTTP 200", which says nothing about the cause, so it gets its own text.
std::string Malformed(const HttpResult& r) {
    return r.ok && r.status == 200 ? "the reply is not a fair draw service's" : DescribeFailure(r);
}

}  // namespace

void ServerFairDraws::Commitment(std::function<void(FairSeedReply)> done) {
    session_->Call("GET", "/fair/commitment", "", true, [done = std::move(done)](const HttpResult& r) {
        FairSeedReply out;
        auto body = r.ok && r.status == 200 ? JsonReader::ParseObject(r.body) : std::nullopt;
        auto seed = body ? ReadSeed(&*body) : std::nullopt;
        if (seed) {
            out.ok = true;
            out.seed = *seed;
        } else {
            out.error = Malformed(r);
        }
        if (done) done(out);
    });
}

void ServerFairDraws::Draw(const FairDrawAsk& ask, std::function<void(FairDrawReply)> done) {
    json body{{"clientSeed", ask.clientSeed}, {"nonce", ask.nonce}};
    // Spots are left out when none were given, and the turn travels only together with a
    // tournament above 0.
    if (!ask.spots.empty()) body["spots"] = ask.spots;
    if (ask.tournament > 0) {
        body["tournament"] = ask.tournament;
        body["turn"] = ask.turn;
    }
    // Copied because `ask` belongs to the caller and may be gone when the reply arrives.
    const uint64_t asked = ask.nonce;
    session_->Call("POST", "/fair/draws", body.dump(), true, [asked, done = std::move(done)](const HttpResult& r) {
        FairDrawReply out;
        auto reply = r.ok ? JsonReader::ParseObject(r.body) : std::nullopt;
        // Read before the status is looked at, so a refusal that carries nextNonce still tells the
        // caller where to go on.
        if (reply)
            if (auto next = WholeAtLeast(*reply, "nextNonce", 0)) out.nextNonce = static_cast<uint64_t>(*next);
        // `r.ok` says that an HTTP answer came, not that it was a good one; refusals of 400 and
        // above are therefore read here for their code.
        if (r.ok && r.status >= 400 && reply) {
            const json* err = JsonReader::Find(*reply, "error");
            const json* code = err ? JsonReader::Find(*err, "code") : nullptr;
            if (code && code->is_string()) out.code = code->get<std::string>();
            out.nonceOutOfOrder = out.code == "nonce_out_of_order";
        }
        if (r.ok && r.status == 200 && reply) {
            auto seedId = WholeAtLeast(*reply, "seedId", 1);
            auto nonce = WholeAtLeast(*reply, "nonce", 0);
            auto numbers = ReadNumbers(JsonReader::Find(*reply, "numbers"));
            // A reply for another nonce than the one asked would pair the game with the wrong draw.
            if (seedId && nonce && static_cast<uint64_t>(*nonce) == asked && numbers && out.nextNonce) {
                out.ok = true;
                out.seedId = *seedId;
                out.nonce = asked;
                out.numbers = std::move(*numbers);
                // The win is optional: a draw without it still counts, and `out.win` keeps its
                // default.
                if (const json* w = JsonReader::Find(*reply, "win"); w && w->is_number()) out.win = w->get<double>();
            }
        }
        if (!out.ok) out.error = Malformed(r);
        if (done) done(out);
    });
}

void ServerFairDraws::NewSeed(std::function<void(FairRevealReply)> done) {
    session_->Call("POST", "/fair/seed", "{}", true, [done = std::move(done)](const HttpResult& r) {
        FairRevealReply out;
        auto reply = r.ok && r.status == 200 ? JsonReader::ParseObject(r.body) : std::nullopt;
        const json* revealed = reply ? JsonReader::Find(*reply, "revealed") : nullptr;
        auto next = reply ? ReadSeed(JsonReader::Find(*reply, "current")) : std::nullopt;
        // The revealed old seed and the new current one are accepted together or not at all, so a
        // caller that sees ok has both the seed to check and the one that follows it.
        if (revealed && revealed->is_object() && next) {
            auto id = WholeAtLeast(*revealed, "seedId", 1);
            auto draws = WholeAtLeast(*revealed, "draws", 0);
            const json* seed = JsonReader::Find(*revealed, "serverSeed");
            const json* commitment = JsonReader::Find(*revealed, "commitment");
            if (id && draws && seed && seed->is_string() && commitment && commitment->is_string()) {
                out.ok = true;
                out.seedId = *id;
                out.serverSeed = seed->get<std::string>();
                out.commitment = commitment->get<std::string>();
                out.draws = *draws;
                out.next = *next;
            }
        }
        if (!out.ok) out.error = Malformed(r);
        if (done) done(out);
    });
}

void ServerFairDraws::SeedDraws(int64_t seedId, std::function<void(FairSeedDrawsReply)> done) {
    session_->Call("GET", "/fair/seeds/" + std::to_string(seedId), "", true,
                   [done = std::move(done)](const HttpResult& r) {
                       FairSeedDrawsReply out;
                       auto reply = r.ok && r.status == 200 ? JsonReader::ParseObject(r.body) : std::nullopt;
                       const json* draws = reply ? JsonReader::Find(*reply, "draws") : nullptr;
                       // An empty array is a good answer, a seed without draws; a reply without
                       // the array is a failure.
                       out.ok = draws && draws->is_array();
                       for (const json* d : JsonReader::Elements(draws)) {
                           auto nonce = WholeAtLeast(*d, "nonce", 0);
                           auto numbers = ReadNumbers(JsonReader::Find(*d, "numbers"));
                           const json* cs = JsonReader::Find(*d, "clientSeed");
                           if (!nonce || !numbers || !cs || !cs->is_string()) {
                               out.ok = false;  // one draw that does not read spoils the list
                               break;
                           }
                           FairIssuedDraw issued;
                           issued.nonce = static_cast<uint64_t>(*nonce);
                           issued.clientSeed = cs->get<std::string>();
                           issued.numbers = std::move(*numbers);
                           // Spots are read leniently: an element that is not a whole number is
                           // skipped and does not spoil the list.
                           for (const json* n : JsonReader::Elements(JsonReader::Find(*d, "spots")))
                               if (n->is_number_integer()) issued.spots.push_back(n->get<int>());
                           // 0 marks a draw outside a tournament; an absent field and a value
                           // below 1 both end up there.
                           issued.tournament = WholeAtLeast(*d, "tournament", 1).value_or(0);
                           issued.turn = static_cast<int>(WholeAtLeast(*d, "turn", 1).value_or(0));
                           out.draws.push_back(std::move(issued));
                       }
                       // Draws read before the bad one are dropped as well, so a failed reply does
                       // not pass for a shorter list.
                       if (!out.ok) {
                           out.draws.clear();
                           out.error = Malformed(r);
                       }
                       if (done) done(out);
                   });
}

}  // namespace ServiceClients
