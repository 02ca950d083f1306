// The old password encoding against values worked out by hand from its
// rules, and the hash that replaces it.
#include <gtest/gtest.h>

#include "catalog/users_password.h"
#include "users_env.h"

using namespace catalog;

TEST(LegacyEncoding, MatchesTheRulesOfTheOldEncoding) {
    struct Case {
        const char* name;
        const char* pad;
        const char* key;
        const char* password;
        const char* encoded;
    };
    // "CLAVE1" has 6 characters, so the last 14 of the pad go before it to make 20. Each of the 20
    // gives two hexadecimal digits, 40 in all, except for small sums: the last case has one and
    // ends at 39.
    const Case cases[] = {
        {"short password preceded by the end of the pad", users_test::kPad, users_test::kKey,
         "CLAVE1", "A18DFE26E11A23C772898303CACB41789F8619A9"},
        {"blanks around are trimmed", users_test::kPad, users_test::kKey, " CLAVE1 ",
         "A18DFE26E11A23C772898303CACB41789F8619A9"},
        {"25 characters: only the last 20 count", users_test::kPad, users_test::kKey,
         "ABCDEFGHIJKLMNOPQRSTUVWXY", "979F7C967C9685A1A087A784ACA389A187A5AE90"},
        {"same last 20 characters, same encoding", users_test::kPad, users_test::kKey,
         "ZZZZZFGHIJKLMNOPQRSTUVWXY", "979F7C967C9685A1A087A784ACA389A187A5AE90"},
        {"accented letters by their single-byte codes", users_test::kPad, users_test::kKey, "ÑANDÚ",
         "A3A880988AA187969A7F9B86A491781E729C9A12"},
        // Ñ (209) + 'J' (74) = 283 -> 28 = "1C"; Ñ + '0' (48) = 257 -> 2 = "2".
        {"sums above 255 lose 255, small ones take one digit", "ABCDEFGHIJKLMNOPQRST",
         "0123456789ABCDEFGHIJK", "ÑÑ", "7476787A7C7E8082848D8F91939597999B9D1C2"},
    };
    // EXPECT lets the loop go on after a mismatch, and the name tells which case failed.
    for (const Case& c : cases)
        EXPECT_EQ(legacyEncrypt(c.password, c.pad, c.key), c.encoded) << c.name;
}

// Apart from the empty pair, each refused case spoils one setting and keeps the other valid, so
// the refusal has a single cause: the length, a digit in the pad or a lower-case letter in the
// key.
TEST(LegacyEncoding, PadAndKeyMustHaveTheirForm) {
    EXPECT_TRUE(legacySettingsValid(users_test::kPad, users_test::kKey));
    EXPECT_FALSE(legacySettingsValid("", ""));
    EXPECT_FALSE(legacySettingsValid("MZQWTRPLKXVNBHGDSJA", users_test::kKey));    // 19 letters
    EXPECT_FALSE(legacySettingsValid("MZQWTRPLKXVNBHGDSJA1", users_test::kKey));   // a digit
    EXPECT_FALSE(legacySettingsValid(users_test::kPad, "7QX4M2K9TR8W3ZP5L1NVb"));  // lower case
}

TEST(PasswordHash, SaltedAndCheckedOnlyByTheSamePassword) {
    auto a = hashPassword("CLAVE1", PasswordCost::minimal());
    auto b = hashPassword("CLAVE1", PasswordCost::minimal());
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);  // a salt of its own each time
    EXPECT_TRUE(isPasswordHash(*a));
    EXPECT_EQ(a->find("CLAVE1"), std::string::npos);
    EXPECT_TRUE(verifyPasswordHash(*a, "CLAVE1"));
    // A beginning and an extension of the password both fail, so the match is on the whole text.
    EXPECT_FALSE(verifyPasswordHash(*a, "CLAVE"));
    EXPECT_FALSE(verifyPasswordHash(*a, "CLAVE12"));
    // Text that is not a well-formed hash gives a plain false, so a damaged field is handled like
    // a wrong password.
    EXPECT_FALSE(verifyPasswordHash("$not a hash", "CLAVE1"));
    // An old encoding is not taken for a hash, which is how the two stored forms are told apart.
    EXPECT_FALSE(isPasswordHash("A18DFE26E11A23C772898303CACB41789F8619A9"));
    // The program's own cost fits the widened pass field.
    auto real = hashPassword("CLAVE1", PasswordCost::interactive());
    // hashPassword gives an empty result on failure, so this must hold before the size is read.
    ASSERT_TRUE(real);
    EXPECT_LE(real->size(), 128u);
}

TEST(PasswordHash, TypedPasswordsAreTrimmedAndUpperCase) {
    // Blanks are removed at the ends and kept inside, and "ñ" is raised like the other letters.
    EXPECT_EQ(normalizePassword("  clave ñu "), "CLAVE ÑU");
    EXPECT_EQ(normalizePassword(""), "");
}
