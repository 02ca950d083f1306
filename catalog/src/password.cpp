/*
 * Produces two stored forms of a password, a hexadecimal text built from a pad and a key and a
 * libsodium hash, and verifies the second. The hexadecimal form works on Windows-1252 bytes, so
 * its inputs are converted first. The hash functions take the password exactly as given, so
 * callers must normalize it the same way before hashing and before verifying.
 */
#include <sodium.h>

#include <QList>
#include <QString>
#include <array>
#include <cstring>

#include "catalog/users_password.h"
#include "core/text.h"

namespace catalog {

namespace {

constexpr size_t kPieces = 20;

// Windows-1252 bytes 0x80 to 0x9F; 0 marks the five undefined ones.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The euro sign 0x20AC sits at index 0 and becomes 0x80; a character outside the code page becomes
// '?'.
unsigned char toCp1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
    for (size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] != 0 && kHigh[i] == c) return static_cast<unsigned char>(0x80 + i);
    return '?';
}

// The text as single-byte codes of the system's code page.
std::string codes(std::string_view utf8) {
    std::string out;
    for (char32_t c : QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUcs4())
        out += static_cast<char>(toCp1252(c));
    return out;
}

bool sodiumReady() {
    // A failed start is remembered too and is not tried again.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

PasswordCost PasswordCost::interactive() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordCost PasswordCost::minimal() {
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

std::string normalizePassword(std::string_view typed) {
    return core::text::upperTrimmed(typed);
}

bool legacySettingsValid(std::string_view pad, std::string_view key) {
    if (pad.size() != kPieces || key.size() != kPieces + 1) return false;
    for (char c : pad)
        if (c < 'A' || c > 'Z') return false;
    for (char c : key)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Needs settings that pass legacySettingsValid. The last 20 bytes of pad plus password are used:
// "ABC" keeps 17 pad letters in front, and a password over 20 bytes loses its start.
std::string legacyEncrypt(std::string_view password, std::string_view pad, std::string_view key) {
    std::string joined = codes(pad) + codes(core::text::trim(password));
    std::string text = joined.substr(joined.size() - kPieces);
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < kPieces; ++i) {
        // Positions 1 to 19 take key characters 2 to 20; position 20 takes
        // the first one.
        unsigned char k = static_cast<unsigned char>(key[i + 1 < kPieces ? i + 1 : 0]);
        int sum = static_cast<unsigned char>(text[i]) + k;
        // Wraps by 255, not 256: 200 + 90 = 290 becomes 35, written 23. A wrapped sum below 16
        // gives a single digit, so the output length varies.
        if (sum > 255) sum -= 255;
        if (sum >= 16) out += kHex[sum / 16];
        out += kHex[sum % 16];
    }
    return out;
}

// Hexadecimal output has no '$', so the first character tells the two forms apart.
bool isPasswordHash(std::string_view stored) {
    return !stored.empty() && stored.front() == '$';
}

std::optional<std::string> hashPassword(std::string_view password, PasswordCost cost) {
    if (!sodiumReady()) return std::nullopt;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), cost.ops, cost.memory) != 0)
        return std::nullopt;
    std::string hash(out);
    sodium_memzero(out, sizeof out);
    return hash;
}

bool verifyPasswordHash(std::string_view stored, std::string_view password) {
    // The length limit leaves room for the terminating zero that libsodium needs and a string_view
    // lacks.
    if (!sodiumReady() || stored.size() >= crypto_pwhash_STRBYTES) return false;
    char str[crypto_pwhash_STRBYTES] = {};
    std::memcpy(str, stored.data(), stored.size());
    return crypto_pwhash_str_verify(str, password.data(), password.size()) == 0;
}

}  // namespace catalog
