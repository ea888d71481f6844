#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/FinderMessages.h"

namespace mollwick::cli {

enum class OutputFormat { Paths, Json, Export };
enum class Action { None, Delete, Move, Trash, Link, Reflink };
// Which copy of each group stays: the first found (the window's rule), the
// oldest or newest by modification time, or the one with the shortest path;
// ties go to the one found first.
enum class KeepRule { First, Oldest, Newest, ShortestPath };

// What the command line asked for, before anything has looked at the disk.
struct Options {
    std::vector<std::string> folders;
    std::int32_t compareMode = COMPARE_BY_CONTENT;
    std::string extensions = "*";  // as typed; see mollwick::NormaliseExtensions
    bool recursive = false;
    bool hidden = false;
    bool followLinks = false;
    bool quiet = false;
    OutputFormat output = OutputFormat::Paths;
    bool print0 = false;  // paths end with NUL, groups with one more
    std::string exportPath;
    Action action = Action::None;
    std::string destFolder;
    KeepRule keep = KeepRule::First;
    std::vector<std::string> protect;  // folders whose files are never acted on
    bool hardLinks = false;            // act on copies that are the kept file under another name
    std::uint64_t minSize = 0;
    std::uint64_t maxSize = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::string> excludes;
    bool oneFileSystem = false;
    bool yes = false;
    bool dryRun = false;
    bool noCache = false;
    std::string cacheFile;  // empty: the default place
    bool showHelp = false;
    bool showVersion = false;
    // Support switch, left out of the help: by content, read every file in
    // full rather than only those that can have a twin. Same results.
    bool readEveryFile = false;
};

struct ParseResult {
    Options options;
    std::string error;  // one line without the program name; empty when parsing succeeded
};

// Parses the arguments that follow the program name, as getopt_long does:
// options and folders in any order, long options by any unique beginning,
// "--" before folder names that begin with "-".
ParseResult ParseOptions(const std::vector<std::string>& args);

// A size as typed: bytes, or a number followed by K, M, G or T (powers of
// 1024, either case, "iB" allowed after the letter). False when it is none.
bool ParseSize(const std::string& text, std::uint64_t& bytes);

// Checks that need the disk or the terminal, made before the search starts:
// the folders exist, the move destination, the protected folders and the
// export's folder exist, and a real action can be confirmed. Returns the
// refusal line, or an empty string.
std::string CheckBeforeRun(const Options& options, bool canAsk);

// A name with its line breaks written as \r and \n, to fit on one line.
std::string OnOneLine(const std::string& name);

std::string UsageText();

}  // namespace mollwick::cli
