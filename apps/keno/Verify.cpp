// `keno verify`: recomputes one game's draw from its server seed, client seed and nonce, so a
// player can check a game without trusting the game that showed it.
#include "Verify.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "fairness/FairDraw.h"

// Reads the three values, recomputes the draw locally and prints it; nothing is asked of a server.
// Returns 0 on success or help and 2 on bad input.
int RunVerify(int argc, const char* const* argv) {
    const char* usage =
        "usage: keno verify --server-seed S --client-seed C --nonce N\n"
        "  prints the 20 numbers of that draw in the order the balls fall, and the commitment of S";
    std::string serverSeed, clientSeed, nonceText;
    bool haveServer = false, haveClient = false, haveNonce = false;
    // Starts at 2 because argv[1] is the word "verify".
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::puts(usage);
            return 0;
        }
        // One test covers both a name that is not known and a known one standing last with no
        // value after it.
        if (i + 1 >= argc || (a != "--server-seed" && a != "--client-seed" && a != "--nonce")) {
            std::fprintf(stderr, "keno verify: unknown option or missing value: %s\n%s\n", a.c_str(), usage);
            return 2;
        }
        const std::string v = argv[++i];
        // Flags record that an option was given, so an empty seed still counts as present.
        if (a == "--server-seed") serverSeed = v, haveServer = true;
        if (a == "--client-seed") clientSeed = v, haveClient = true;
        if (a == "--nonce") nonceText = v, haveNonce = true;
    }
    uint64_t nonce = 0;
    const auto r = std::from_chars(nonceText.data(), nonceText.data() + nonceText.size(), nonce);
    // Checked before the parse result is used, so a missing --nonce is reported as missing and not
    // as a malformed number.
    if (!haveServer || !haveClient || !haveNonce) {
        std::fprintf(stderr, "keno verify: --server-seed, --client-seed and --nonce are all needed\n%s\n", usage);
        return 2;
    }
    // Rejects "-1", "7x" and anything above 64 bits.
    if (nonceText.empty() || r.ec != std::errc{} || r.ptr != nonceText.data() + nonceText.size()) {
        std::fprintf(stderr, "keno verify: --nonce wants a whole number from 0, not %s\n", nonceText.c_str());
        return 2;
    }
    const fairness::Draw draw = fairness::DrawNumbers(serverSeed, clientSeed, nonce);
    std::string line;
    // The numbers stay in draw order, unsorted.
    for (size_t i = 0; i < draw.size(); ++i) line += (i ? " " : "") + std::to_string(draw[i]);
    std::printf("%s\ncommitment %s\n", line.c_str(), fairness::Commitment(serverSeed).c_str());
    return 0;
}
