/*
 * Checks the command-line layer's pure helpers in-process, without starting the program: extension
 * normalisation, option parsing, size parsing, and the text of the summary, error reasons and
 * progress line. Each test walks a table or a list of calls and compares the result with literal
 * expectations. The tests share no state and need no files.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "engine/SearchRequest.h"

namespace {

using mollwick::NormaliseExtensions;
using mollwick::cli::Action;
using mollwick::cli::OutputFormat;
using mollwick::cli::ParseOptions;

// "", "*" and ".*" all mean every extension. One leading dot is dropped, so "..jpg" keeps one dot
// and "." leaves nothing. A leading space hides the dot, so " .jpg" passes through unchanged.
TEST(CliOptions, ExtensionFilterIsNormalisedAsTheWindowDoes) {
    const struct {
        const char* typed;
        const char* sent;
    } cases[] = {
        {"", "*"},
        {"*", "*"},
        {".*", "*"},
        {".jpg", "jpg"},
        {"..jpg", ".jpg"},
        {".", ""},
        {"jpg,png", "jpg,png"},
        {" .jpg", " .jpg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormaliseExtensions(c.typed), c.sent) << "typed: \"" << c.typed << '"';
    }
}

TEST(CliOptions, ParsesBundlesValuesAndRefusesClashes) {
    const auto parse = [](std::vector<std::string> args) { return ParseOptions(args); };

    // In "-rane" the letters r, a and n are flags, and e comes last in the bundle, so it takes the
    // next argument ".jpg" as its value. After "--", "-c" is a folder name, not the content mode.
    // The value is stored as typed, with the dot.
    auto r = parse({"-rane", ".jpg", "-q", "A", "--", "-c"});
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.options.recursive);
    EXPECT_TRUE(r.options.hidden);
    EXPECT_TRUE(r.options.quiet);
    EXPECT_EQ(r.options.compareMode, COMPARE_BY_NAME);
    EXPECT_EQ(r.options.extensions, ".jpg");
    EXPECT_EQ(r.options.folders, (std::vector<std::string>{"A", "-c"}));

    // Values come attached ("-ejpg", "--move-to=D") or as the next argument ("--export out.log").
    r = parse({"-n", "-c", "-ejpg", "--move-to=D", "--yes", "--export", "out.log", "A", "B"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.compareMode, COMPARE_BY_CONTENT);  // the last one given wins
    EXPECT_EQ(r.options.extensions, "jpg");
    EXPECT_EQ(r.options.action, Action::Move);
    EXPECT_EQ(r.options.destFolder, "D");
    EXPECT_TRUE(r.options.yes);
    EXPECT_EQ(r.options.output, OutputFormat::Export);
    EXPECT_EQ(r.options.exportPath, "out.log");

    // An empty filter is a value like any other: the window turns it into "*".
    r = parse({"--ext=", "A"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.extensions, "");

    // Help and version need no folder.
    EXPECT_TRUE(parse({"--help"}).options.showHelp);
    EXPECT_TRUE(parse({"--version"}).options.showVersion);
    EXPECT_EQ(parse({"--version"}).error, "");

    // Each list must produce some error text: no folder, unknown options, a value missing at the
    // end, an empty destination, two actions or two outputs together, --dry-run with no action, or
    // a value on an option that takes none.
    const std::vector<std::string> refused[] = {
        {},
        {"-r"},
        {"-Z", "A"},
        {"--bogus", "A"},
        {"A", "--move-to"},
        {"--move-to=", "A"},
        {"--delete", "--move-to", "D", "A"},
        {"--json", "--export", "f", "A"},
        {"--dry-run", "A"},
        {"--json=yes", "A"},
        {"A", "-e"},
    };
    for (const auto& args : refused) {
        std::string joined;
        for (const auto& a : args) {
            joined += a + ' ';
        }
        EXPECT_NE(parse(args).error, "") << joined;
    }
}

TEST(CliOptions, ReadsTheChoicesOfACleaningRun) {
    // Repeated --protect and --exclude values collect in order, and "-Hx0" bundles three flags.
    // "--excl" is taken as the one long option it starts. Sizes use powers of 1024, so "1K" is
    // 1024.
    auto r =
        ParseOptions({"A", "--keep", "newest", "--protect", "P", "--protect=Q", "-Hx0", "--exclude",
                      "*.tmp", "--excl=cache", "--min-size", "1K", "--max-size=2G", "--trash"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.keep, mollwick::cli::KeepRule::Newest);
    EXPECT_EQ(r.options.protect, (std::vector<std::string>{"P", "Q"}));
    EXPECT_TRUE(r.options.hardLinks);
    EXPECT_TRUE(r.options.oneFileSystem);
    EXPECT_TRUE(r.options.print0);
    EXPECT_EQ(r.options.excludes, (std::vector<std::string>{"*.tmp", "cache"}));
    EXPECT_EQ(r.options.minSize, 1024u);
    EXPECT_EQ(r.options.maxSize, std::uint64_t{2} << 30);
    EXPECT_EQ(r.options.action, Action::Trash);
    EXPECT_EQ(r.options.folders, (std::vector<std::string>{"A"}));

    EXPECT_EQ(ParseOptions({"--link", "A"}).options.action, Action::Link);
    EXPECT_EQ(ParseOptions({"--reflink", "A"}).options.action, Action::Reflink);
    EXPECT_EQ(ParseOptions({"--keep=shortest-path", "A"}).options.keep,
              mollwick::cli::KeepRule::ShortestPath);

    // Only the start of each message is compared. "--e" fits three long options, so it is
    // ambiguous. In "-r=1" the "=" is read as another short option.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } refused[] = {
        {{"--keep", "biggest", "A"}, "--keep takes first, oldest, newest or shortest-path"},
        {{"--min-size", "-1", "A"}, "--min-size: \"-1\" is not a size"},
        {{"--max-size", "5MB", "A"}, "--max-size: \"5MB\" is not a size"},
        {{"--min-size", "2", "--max-size", "1", "A"}, "--min-size is larger than --max-size"},
        {{"--delete", "--trash", "A"}, "--delete and --trash cannot be used together"},
        {{"--link", "--reflink", "A"}, "--link and --reflink cannot be used together"},
        {{"--json", "-0", "A"}, "--json and --print0 cannot be used together"},
        {{"--dry-run", "A"}, "--dry-run needs --delete, --move-to, --trash, --link or --reflink"},
        {{"--e", "A"}, "option --e is ambiguous (--ext, --exclude, --export)"},
        {{"--frob", "A"}, "unknown option --frob"},
        {{"--trash=1", "A"}, "option --trash takes no value"},
        {{"-r=1", "A"}, "unknown option -="},
        {{"A", "--protect"}, "option --protect needs a value"},
        {{"A", "-e"}, "option -e needs a value"},
        {{"--protect=", "A"}, "--protect needs a folder"},
    };
    for (const auto& c : refused) {
        const std::string error = ParseOptions(c.args).error;
        EXPECT_TRUE(error.starts_with(c.error)) << c.args[0] << ": " << error;
    }
}

// A size is digits, then optionally K, M, G or T, then optionally "iB". 2^64 − 1 is accepted. 2^64
// is refused, and so is 16777216T, which is 2^24 × 2^40 = 2^64.
TEST(CliOptions, SizesAreBytesOrPowersOf1024) {
    const struct {
        const char* text;
        bool valid;
        std::uint64_t bytes;
    } cases[] = {
        {"0", true, 0},
        {"123", true, 123},
        {"1K", true, 1024},
        {"1k", true, 1024},
        {"3M", true, 3u << 20},
        {"2G", true, std::uint64_t{2} << 30},
        {"1T", true, std::uint64_t{1} << 40},
        {"10KiB", true, 10240},
        {"18446744073709551615", true, ~std::uint64_t{0}},
        {"18446744073709551616", false, 0},
        {"16777216T", false, 0},
        {"", false, 0},
        {"K", false, 0},
        {"1.5M", false, 0},
        {"1 K", false, 0},
        {"1KB", false, 0},
        {"1iB", false, 0},
        {"1X", false, 0},
    };
    for (const auto& c : cases) {
        // Starting at 99 shows that a valid parse overwrote the value.
        std::uint64_t bytes = 99;
        EXPECT_EQ(mollwick::cli::ParseSize(c.text, bytes), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

// Sizes under 1024 are whole bytes, with the singular for one. Larger sizes get one decimal in the
// largest unit, so 2^20 − 1 rounds to "1.0 MiB". The byte count in brackets appears only when the
// size is not already in bytes.
TEST(CliOutput, SummaryAndReasonsReadAsSentences) {
    using mollwick::cli::HumanSize;
    EXPECT_EQ(HumanSize(0), "0 bytes");
    EXPECT_EQ(HumanSize(1), "1 byte");
    EXPECT_EQ(HumanSize(1023), "1023 bytes");
    EXPECT_EQ(HumanSize(1024), "1.0 KiB");
    EXPECT_EQ(HumanSize(1572864), "1.5 MiB");
    EXPECT_EQ(HumanSize((std::uint64_t{1} << 20) - 1), "1.0 MiB");
    EXPECT_EQ(HumanSize(std::uint64_t{5} << 40), "5.0 TiB");
    EXPECT_EQ(mollwick::cli::SummaryLine(1, 1, 10),
              "1 group, 1 duplicate file, 10 bytes reclaimable");
    EXPECT_EQ(mollwick::cli::SummaryLine(2, 3, 1572864),
              "2 groups, 3 duplicate files, 1.5 MiB reclaimable (1572864 bytes)");

    using mollwick::cli::WithSystemReason;
    // The system's text is added only for a number that ends the message; the same words inside a
    // path, with more text after them, are left alone.
    EXPECT_EQ(WithSystemReason("Error handle while searching on path /x/.. Err n\u00B0 13"),
              "Error handle while searching on path /x/.. Err n\u00B0 13 (Permission denied)");
    EXPECT_EQ(WithSystemReason("Error handle while searching on path Err n\u00B0 0"),
              "Error handle while searching on path Err n\u00B0 0 (Success)");
    EXPECT_EQ(WithSystemReason("/photos/Err n\u00B0 2/a.jpg"), "/photos/Err n\u00B0 2/a.jpg");
}

// The name gets the width minus one column, after the counts, and is cut from the front. At counts
// + 16 that leaves 15 columns: "..." plus the 12 characters of "IMG_0001.jpg". At width 10, only 9
// characters of the counts remain.
TEST(CliOutput, ProgressLineFitsTheTerminalAndKeepsTheNameEnd) {
    CProgressInfo info;
    info.nTotalFiles = 12;
    info.nDuplicates = 3;
    info.strCurrentFile = "/data/photos/holiday/IMG_0001.jpg";
    const std::string counts = "Total files: 12  Duplicated found: 3  ";

    EXPECT_EQ(mollwick::cli::ProgressLine(info, 200), counts + info.strCurrentFile);
    // Cut from the front, one column left free.
    EXPECT_EQ(mollwick::cli::ProgressLine(info, counts.size() + 16), counts + "...IMG_0001.jpg");
    EXPECT_EQ(mollwick::cli::ProgressLine(info, 10), counts.substr(0, 9));

    // A line break, an escape and a byte that is not UTF-8 would wreck the line;
    // a character above U+00FF takes one column.
    info.strCurrentFile = "a\nb\x1b[2Jc\xff\xc3\xa9\xe2\x82\xac";
    // The line break, the escape byte and the stray byte each become "?". At counts + 6, the five
    // name columns hold "..." and the last two characters, one column each.
    EXPECT_EQ(mollwick::cli::ProgressLine(info, 200), counts + "a?b?[2Jc?\xc3\xa9\xe2\x82\xac");
    EXPECT_EQ(mollwick::cli::ProgressLine(info, counts.size() + 6),
              counts + "..." + "\xc3\xa9\xe2\x82\xac");
}

}  // namespace
