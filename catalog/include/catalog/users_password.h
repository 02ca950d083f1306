#pragma once
// Passwords of the users table. A password is stored only as a salted, slow
// hash (libsodium's crypto_pwhash_str, whose text starts with "$"). Rows of
// earlier versions may still hold the old encoding: 20 to 40 hexadecimal
// digits made from the password, the installation's pad and its key. Such a
// row is checked that way once and then stored as a hash.
//
// Nothing here shows or logs a password, a hash or the pad and key.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace catalog {

// The cost of one hash. The program uses interactive(); tests may use
// minimal() so that each hash takes a millisecond.
struct PasswordCost {
    unsigned long long ops = 0;
    size_t memory = 0;
    static PasswordCost interactive();
    static PasswordCost minimal();
};

// What the boxes of the screens make of a typed password: blanks trimmed at
// both ends, letters in upper case.
std::string normalizePassword(std::string_view typed);

// True when the pad (20 upper-case letters) and the key (21 digits and
// upper-case letters) can encode passwords.
bool legacySettingsValid(std::string_view pad, std::string_view key);

// The old encoding of a password: trimmed, joined after the pad, cut to its
// last 20 characters, each added (Windows-1252 codes, minus 255 above 255)
// to a key character and written in upper-case hexadecimal without leading
// zeros. requires: legacySettingsValid(pad, key).
std::string legacyEncrypt(std::string_view password, std::string_view pad, std::string_view key);

// A stored value that is a hash of ours (not the old encoding).
bool isPasswordHash(std::string_view stored);

// The hash of a password; nullopt when it cannot be made (out of memory).
std::optional<std::string> hashPassword(std::string_view password, PasswordCost cost);

// True when `stored` (a hash) is the hash of `password`.
bool verifyPasswordHash(std::string_view stored, std::string_view password);

}  // namespace catalog
