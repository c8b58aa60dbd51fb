// `keno verify` as a player runs it: the published known answer, and clear refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::pair<int, std::string> Verify(const std::string& args) {
    const std::string cmd = std::string(KENO_BINARY) + " verify " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    const int status = p ? ::pclose(p) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(KenoVerify, PrintsTheDrawAndTheCommitment) {
    auto [rc, out] = Verify("--server-seed server-seed --client-seed client-seed --nonce 0");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out,
              "37 70 14 77 32 20 58 64 19 66 27 16 65 71 48 9 36 22 74 3\n"
              "commitment 91024ec49c5bec0b689e42892526320fce08337205c91de94c7a588c20d08eeb\n");
    for (const char* bad : {"--server-seed a --client-seed b --nonce -1", "--server-seed a --client-seed b",
                            "--server-seed a --client-seed b --nonce 1x", "--what 1"}) {
        auto [code, text] = Verify(bad);
        EXPECT_EQ(code, 2) << bad;
        EXPECT_NE(text.find("keno verify:"), std::string::npos) << text;
    }
}

}  // namespace
