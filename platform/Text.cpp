/*
 * Decodes UTF-8 one character at a time, and the other routines here are built on that one
 * decoder. DecodeUtf8 picks a length and an allowed range for the second byte from the lead byte.
 * It then folds six bits from each continuation byte into the code point, and returns length 0 for
 * any invalid start. The walkers advance by those lengths: two stop at the first failure, while
 * ToLatin1 replaces each failure with "?".
 */
#include "platform/Text.h"

namespace mollwick {

// The caller must pass at below text.size(), since the lead byte is read without a check.
Utf8Char DecodeUtf8(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return Utf8Char{1, lead};
    }
    std::size_t length = 0;
    char32_t codePoint = 0;
    unsigned char low = 0x80;  // the range the second byte must lie in
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    } else {
        return Utf8Char{};
    }
    // The size check comes first so the second byte is never read past the end; its range test
    // rejects the overlong, surrogate and too-large forms that the lead byte alone cannot.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return Utf8Char{};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) {
            return Utf8Char{};
        }
        // For E2 82 AC the code point goes 0x2, then 0x82, then 0x20AC.
        codePoint = (codePoint << 6) | (byte(at + k) & 0x3Fu);
    }
    return Utf8Char{length, codePoint};
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = DecodeUtf8(text, i).length;
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

bool ToLatin1Exact(std::string_view text, std::string& latin1) {
    latin1.clear();
    latin1.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = DecodeUtf8(text, i);
        if (c.length == 0 || c.codePoint > 0xFF) {
            return false;
        }
        latin1.push_back(static_cast<char>(c.codePoint));
        i += c.length;
    }
    return true;
}

std::string ToLatin1(std::string_view text) {
    std::string latin1;
    latin1.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = DecodeUtf8(text, i);
        latin1.push_back(c.length != 0 && c.codePoint <= 0xFF ? static_cast<char>(c.codePoint)
                                                              : '?');
        // Stepping one byte on failure keeps the loop moving: a truncated E2 82 at the end gives
        // two question marks.
        i += c.length != 0 ? c.length : 1;
    }
    return latin1;
}

}  // namespace mollwick
