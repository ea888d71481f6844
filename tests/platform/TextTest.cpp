// The one decoder of names: hashing, the export file and the command line's
// JSON all read UTF-8 through it, so they agree on every byte string.
#include <gtest/gtest.h>

#include <string>

#include "platform/Text.h"

namespace {

TEST(Text, DecodesUtf8AndConvertsToLatin1) {
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
        bool latin1;          // every character up to U+00FF
        std::string written;  // as the export writes it
    };
    const Case cases[] = {
        {"ASCII", "report.txt", true, true, "report.txt"},
        {"U+00E9 and U+00FF", "\xC3\xA9t\xC3\xA9 \xC3\xBF", true, true, "\xE9t\xE9 \xFF"},
        {"U+0080, the first two-byte character", "\xC2\x80", true, true, "\x80"},
        {"U+0100, the first without a byte", "\xC4\x80", true, false, "?"},
        {"U+20AC in a name", "5\xE2\x82\xAC.txt", true, false, "5?.txt"},
        {"U+1F600, four bytes", "\xF0\x9F\x98\x80", true, false, "?"},
        {"overlong NUL", std::string("\xC0\x80", 2), false, false, "??"},
        {"overlong three-byte", "\xE0\x80\xAF", false, false, "???"},
        {"surrogate", "\xED\xA0\x80", false, false, "???"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, false, "????"},
        {"cut short", "a\xC3", false, false, "a?"},
        {"stray continuation byte", "\x80z", false, false, "?z"},
        {"Latin-1 bytes as the file system may hold them", "caf\xE9", false, false, "caf?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mollwick::IsValidUtf8(c.bytes), c.valid);
        std::string exact;
        EXPECT_EQ(mollwick::ToLatin1Exact(c.bytes, exact), c.latin1);
        if (c.latin1) {
            EXPECT_EQ(exact, c.written);
        }
        EXPECT_EQ(mollwick::ToLatin1(c.bytes), c.written);
    }
    const mollwick::Utf8Char euro = mollwick::DecodeUtf8("\xE2\x82\xAC", 0);
    EXPECT_EQ(euro.length, 3u);
    EXPECT_EQ(euro.codePoint, U'\u20AC');
}

}  // namespace
