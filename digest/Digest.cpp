/*
 * Converts digests between their 20 raw bytes and 40 hex digits. FromText takes either case and
 * answers a text of the wrong length, or one with any non-hex character, with a zero-filled
 * Digest.
 */
#include "digest/Digest.h"

#include "digest/Sha1Context.h"

namespace mollwick {

std::string Digest::Text() const {
    char text[CSha1Context::kHexTextSize];
    FormatDigestText(bytes.data(), text);
    // Only the 40 digits are kept; the 41st byte is the NUL that FormatDigestText writes.
    return std::string(text, 40);
}

Digest Digest::FromBytes(const std::uint8_t* digest) {
    Digest key;
    std::memcpy(key.bytes.data(), digest, key.bytes.size());
    return key;
}

Digest Digest::FromText(std::string_view text) {
    Digest key;
    if (text.size() != 40) {
        return key;
    }
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    for (std::size_t i = 0; i < key.bytes.size(); ++i) {
        const int high = nibble(text[2 * i]);
        const int low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            // A fresh Digest, not key, because key already holds the bytes of the pairs before the
            // bad one.
            return Digest{};
        }
        // Example: "7F" gives 7 * 16 + 15 = 127.
        key.bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}

}  // namespace mollwick
