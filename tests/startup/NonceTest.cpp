/*
 * Compares the SHA-256 function with fixed lowercase hex digests, for known texts and for lengths
 * around the 64-byte block. The random strings differ from call to call, so they are tested by
 * their properties: length, alphabet and lack of repetition. Lengths of zero or less must end in
 * an exception with a fixed message.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "player/Nonce.h"

namespace {

TEST(Nonce, Sha256MatchesPublishedVectorsAcrossBlockBoundaries) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block, so the padding takes two.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"The quick brown fox jumps over the lazy dog",
         "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GenerateSHA256NonceFromRawNonce(c.input), c.digest) << "input of " << c.input.size() << " bytes";
}

TEST(Nonce, Sha256AroundThePaddingBoundaries) {
    // 55 bytes leave just room for the length in one block; 56 to 63 need a second; 64 fill a
    // block exactly; 119/120 repeat the edge in the second block. Digests from a reference.
    struct Case {
        // Number of x characters in the message, so the cases differ in length alone.
        size_t length;
        const char* digest;
    };
    // SHA-256 appends one marker byte and an 8-byte length: 55 + 9 = 64 fills one block, 56 + 9 =
    // 65 spills into a second. Likewise 119 + 9 = 128 fills two blocks and 120 needs a third.
    const Case cases[] = {
        {55, "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        {56, "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
        {63, "75220b47218278e656f2013bb8f0c455a25eaf01e86c64924e9d48d89776d6f2"},
        {64, "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
        {65, "9537c5fdf120482f7d58d25e9ed583f52c02b4e304ea814db1633ad565aed7e9"},
        {119, "000b48d4edf0fa7bee3c6236ecd2785baa5db4eeb8bb54341b029e0d9fa5fb0c"},
        {120, "13f05a0b594787f5ecd315edc96141bd3243203d1b7d4f0836f37308b276ba98"},
        {128, "24da1b81d0b16df6428eee73c69fcb2a93c76bc6df706f0c6670fe6bfe800464"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GenerateSHA256NonceFromRawNonce(std::string(c.length, 'x')), c.digest) << c.length << " bytes";
    // Non-ASCII text is hashed as its UTF-8 bytes.
    EXPECT_EQ(GenerateSHA256NonceFromRawNonce("Gr\xc3\xbc\xc3\x9f"
                                              "e \xf0\x9f\x8e\xb2"),
              "2be37a66da3675d9da632dd6a853a8552bbd07cf767b77a333f6de59211f2df5");
}

TEST(Nonce, RandomStringsUseTheAlphabetWithoutW) {
    // 64 characters: 10 digits, 25 capitals, 26 small letters and 3 signs.
    const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVXYZabcdefghijklmnopqrstuvwxyz-._";
    for (int len : {1, 16, 32, 1000}) {
        const std::string s = GenerateRandomString(len);
        ASSERT_EQ(s.size(), static_cast<size_t>(len));
        EXPECT_EQ(s.find_first_not_of(alphabet), std::string::npos) << s;
    }
    // 20,000 characters reach every one of the 64 (a missing one would be a broken mapping).
    const std::string big = GenerateRandomString(20000);
    // With an even draw each character turns up about 312 times (20,000 / 64), so chance does not
    // explain a missing one.
    EXPECT_EQ(std::set<char>(big.begin(), big.end()).size(), 64u);
    EXPECT_EQ(big.find('W'), std::string::npos);
    // Equal results would point to a generator that starts from the same state on each call.
    EXPECT_NE(GenerateRandomString(32), GenerateRandomString(32));
}

TEST(Nonce, ANonPositiveLengthIsRefused) {
    for (int len : {0, -1, -32}) {
        try {
            GenerateRandomString(len);
            // Reached only when nothing was thrown. An exception of another type passes the
            // handler below and is reported by Google Test.
            ADD_FAILURE() << "length " << len << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Expected nonce to have positive length");
        }
    }
}

}  // namespace
