#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mollwick {

// Text here is bytes: file names as the file system holds them, read as UTF-8
// where text is needed. This is the one place that decodes them.

// One character of UTF-8: its length in bytes, 0 when the byte at the start
// begins no valid sequence (a stray byte, an overlong form, a surrogate, or
// beyond U+10FFFF), and its code point.
struct Utf8Char {
    std::size_t length = 0;
    char32_t codePoint = 0;
};
Utf8Char DecodeUtf8(std::string_view text, std::size_t at);

bool IsValidUtf8(std::string_view text);

// The text as ISO 8859-1: each character up to U+00FF becomes the one byte of
// the same value. False when a character above U+00FF, or bytes that are not
// UTF-8, have no such byte.
bool ToLatin1Exact(std::string_view text, std::string& latin1);

// The same, with "?" for each character that has no byte and for each byte
// that is not part of valid UTF-8: the rest of the text is kept.
std::string ToLatin1(std::string_view text);

}  // namespace mollwick
