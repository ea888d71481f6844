/*
 * Turns the command-line arguments into an Options value and checks them in two stages.
 * ParseOptions runs getopt_long over a private copy of the arguments, fills the fields option by
 * option, and then rejects combinations that cannot go together. CheckBeforeRun runs later and
 * looks at the disk and the terminal. Every refusal is one line of text, kept in
 * ParseResult::error or returned by CheckBeforeRun, and it uses the option's long name where one
 * exists. ParseSize, OnOneLine and UsageText are shared helpers, and the help text describes the
 * same size units that ParseSize accepts.
 */
#include "cli/CliOptions.h"

#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

namespace mollwick::cli {

namespace {

// Options without a letter take values above any character.
enum LongOnly : int {
    // The values after this one count up from 256, so ParseOptions can tell a long-only option
    // from a letter by testing optopt >= 256.
    kJson = 256,
    kExport,
    kDelete,
    kMoveTo,
    kTrash,
    kLink,
    kReflink,
    kKeep,
    kProtect,
    kMinSize,
    kMaxSize,
    kExclude,
    kYes,
    kDryRun,
    kCache,
    kNoCache,
    kVersion,
    // Accepted like any other option, but LongOptionError leaves it out of its lists, matching its
    // absence from UsageText.
    kReadEveryFile,
};

// The leading ':' makes getopt_long return ':' instead of '?' when a value is missing, so
// ParseOptions can word that error itself; among the letters only e takes a value.
constexpr char kShortOptions[] = ":cne:raLxH0qh";

// Every letter option also has a long name here, so NameOf finds the long spelling for each one;
// the all-null entry ends the table, as getopt_long requires.
constexpr option kLongOptions[] = {
    {"by-content", no_argument, nullptr, 'c'},
    {"by-name", no_argument, nullptr, 'n'},
    {"ext", required_argument, nullptr, 'e'},
    {"recursive", no_argument, nullptr, 'r'},
    {"hidden", no_argument, nullptr, 'a'},
    {"follow-links", no_argument, nullptr, 'L'},
    {"exclude", required_argument, nullptr, kExclude},
    {"min-size", required_argument, nullptr, kMinSize},
    {"max-size", required_argument, nullptr, kMaxSize},
    {"one-file-system", no_argument, nullptr, 'x'},
    {"json", no_argument, nullptr, kJson},
    {"print0", no_argument, nullptr, '0'},
    {"export", required_argument, nullptr, kExport},
    {"keep", required_argument, nullptr, kKeep},
    {"protect", required_argument, nullptr, kProtect},
    {"hard-links", no_argument, nullptr, 'H'},
    {"delete", no_argument, nullptr, kDelete},
    {"move-to", required_argument, nullptr, kMoveTo},
    {"trash", no_argument, nullptr, kTrash},
    {"link", no_argument, nullptr, kLink},
    {"reflink", no_argument, nullptr, kReflink},
    {"yes", no_argument, nullptr, kYes},
    {"dry-run", no_argument, nullptr, kDryRun},
    {"cache", required_argument, nullptr, kCache},
    {"no-cache", no_argument, nullptr, kNoCache},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"read-every-file", no_argument, nullptr, kReadEveryFile},
    {nullptr, 0, nullptr, 0},
};

// How the user would write the option whose getopt value is value.
std::string NameOf(int value) {
    // The long table is searched first, so NameOf('c') gives "--by-content" and NameOf(kMinSize)
    // gives "--min-size"; the one-letter fallback is reached only for a value with no entry.
    for (const option& entry : kLongOptions) {
        if (entry.name != nullptr && entry.val == value) {
            return std::string("--") + entry.name;
        }
    }
    return std::string("-") + static_cast<char>(value);
}

// Why getopt_long refused the long option in text ("--name" or "--name=value").
std::string LongOptionError(const std::string& text) {
    // Without '=' the find returns npos and the length wraps round, so substr takes everything
    // after the dashes; "--ext=x" gives "ext".
    const std::string name = text.substr(2, text.find('=') - 2);
    std::vector<std::string> matches;
    // Mirrors getopt_long's prefix matching, skipping the hidden option so it never shows in a
    // list; for "--re" the matches are --recursive and --reflink, which gives the ambiguity
    // message.
    for (const option& entry : kLongOptions) {
        if (entry.name != nullptr && std::string_view(entry.name).starts_with(name) &&
            entry.val != kReadEveryFile) {
            matches.emplace_back(std::string("--") + entry.name);
        }
    }
    if (matches.size() > 1) {
        std::string list;
        for (const std::string& match : matches) {
            list += (list.empty() ? "" : ", ") + match;
        }
        return "option --" + name + " is ambiguous (" + list + ")";
    }
    // A single match means getopt_long knew the option, so the only thing it can have refused is
    // the value written after '='.
    if (matches.size() == 1 && text.find('=') != std::string::npos) {
        return "option " + matches.front() + " takes no value";
    }
    return "unknown option --" + name;
}

// Exact, case-sensitive match against the four names; on no match rule is left unchanged and false
// is returned.
bool ParseKeepRule(const std::string& text, KeepRule& rule) {
    const struct {
        const char* name;
        KeepRule rule;
    } rules[] = {{"first", KeepRule::First},
                 {"oldest", KeepRule::Oldest},
                 {"newest", KeepRule::Newest},
                 {"shortest-path", KeepRule::ShortestPath}};
    for (const auto& entry : rules) {
        if (text == entry.name) {
            rule = entry.rule;
            return true;
        }
    }
    return false;
}

// stat follows symbolic links, so a link to a folder counts; any stat failure counts as not a
// folder.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Used only in CheckBeforeRun's refusal, where action is never None; the final return still gives
// every path some text.
const char* ActionVerb(Action action) {
    switch (action) {
        case Action::Delete:
            return "delete files";
        case Action::Move:
            return "move files";
        case Action::Trash:
            return "move files to the trash";
        case Action::Link:
            return "replace files by hard links";
        case Action::Reflink:
            return "replace files by clones";
        case Action::None:
            break;
    }
    return "touch files";
}

}  // namespace

// Reads the leading decimal digits, then an optional one-letter unit with an optional "iB"; for
// "2MiB" the unit shrinks to "M", the shift is 20 and bytes becomes 2097152.
bool ParseSize(const std::string& text, std::uint64_t& bytes) {
    std::size_t i = 0;
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
        // Checked before multiplying: value * 10 + digit fits only while value is at most (max -
        // digit) / 10.
        if (value > (kMax - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
        ++i;
    }
    // No digits at all, as in "", "K" or "-1", is not a size.
    if (i == 0) {
        return false;
    }
    std::string unit = text.substr(i);
    if (unit.ends_with("iB")) {
        unit.resize(unit.size() - 2);
        if (unit.empty()) {
            return false;  // "10iB"
        }
    }
    int shift = 0;
    if (unit.size() == 1) {
        const char* const units = "KMGT";
        const char* found = std::strchr(units, std::toupper(static_cast<unsigned char>(unit[0])));
        if (found == nullptr) {
            return false;
        }
        // K, M, G and T sit at positions 0 to 3, which gives shifts 10, 20, 30 and 40; "10k" gives
        // 10240.
        shift = 10 * static_cast<int>(found - units + 1);
    } else if (!unit.empty()) {
        // Any unit of two or more characters that is not a letter plus "iB", such as "KB", is
        // refused.
        return false;
    }
    // Shifting a value above max >> shift would drop high bits, so such a size is refused instead
    // of wrapping.
    if (shift > 0 && value > (kMax >> shift)) {
        return false;
    }
    // bytes is written only here, on success.
    bytes = value << shift;
    return true;
}

ParseResult ParseOptions(const std::vector<std::string>& args) {
    ParseResult result;
    Options& options = result.options;
    // Each error path returns a copy of result with error set; the options filled in so far come
    // back with it.
    const auto fail = [&](std::string text) {
        result.error = std::move(text);
        return result;
    };
    // getopt_long works on a C argument vector, and may reorder it.
    std::vector<std::unique_ptr<char[]>> storage;
    // storage owns writable copies of every argument, because getopt_long takes char* and permutes
    // the pointers in argv; argv[0] stands for the program name so that args[0] is the first thing
    // parsed.
    std::vector<char*> argv;
    storage.push_back(std::make_unique<char[]>(sizeof "mollwick-cli"));
    std::strcpy(storage.back().get(), "mollwick-cli");
    argv.push_back(storage.back().get());
    for (const std::string& arg : args) {
        storage.push_back(std::make_unique<char[]>(arg.size() + 1));
        std::memcpy(storage.back().get(), arg.c_str(), arg.size() + 1);
        argv.push_back(storage.back().get());
    }
    // getopt_long expects argv[argc] to be null, and argc leaves that entry out.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size() + 1);

    // The options given that cannot go together, in the order given.
    std::vector<std::string> actions;
    std::vector<std::string> outputs;
    // Records a conflicting option only once, so --delete given twice is allowed while --delete
    // with --trash is not.
    const auto note = [](std::vector<std::string>& seen, std::string name) {
        if (std::find(seen.begin(), seen.end(), name) == seen.end()) {
            seen.push_back(std::move(name));
        }
    };
    optind = 0;  // starts getopt afresh, as GNU getopt documents
    // Stops getopt_long from printing its own messages; every error is worded below instead.
    opterr = 0;
    for (;;) {
        const int value = ::getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
        if (value == -1) {
            break;
        }
        // optarg is null for options without a value, and in that case arg is empty.
        const std::string arg = optarg != nullptr ? optarg : "";
        // The argument getopt_long has just consumed; it tells a long spelling from a short one
        // and gives the text of an unknown long option.
        const char* last = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        switch (value) {
            case 'c':
                options.compareMode = COMPARE_BY_CONTENT;
                break;
            case 'n':
                options.compareMode = COMPARE_BY_NAME;
                break;
            case 'e':
                options.extensions = arg;
                break;
            case 'r':
                options.recursive = true;
                break;
            case 'a':
                options.hidden = true;
                break;
            case 'L':
                options.followLinks = true;
                break;
            case 'x':
                options.oneFileSystem = true;
                break;
            case 'H':
                options.hardLinks = true;
                break;
            case '0':
                options.print0 = true;
                note(outputs, "--print0");
                break;
            case 'q':
                options.quiet = true;
                break;
            case 'h':
                options.showHelp = true;
                break;
            case kJson:
                options.output = OutputFormat::Json;
                note(outputs, "--json");
                break;
            case kExport:
                // An empty value, as in --export=, is refused here rather than left to
                // CheckBeforeRun.
                if (arg.empty()) {
                    return fail("--export needs a file name");
                }
                options.output = OutputFormat::Export;
                options.exportPath = arg;
                note(outputs, "--export");
                break;
            case kDelete:
                // The last action given wins in options.action, but the note makes any two
                // different actions fail after the loop.
                options.action = Action::Delete;
                note(actions, "--delete");
                break;
            case kMoveTo:
                if (arg.empty()) {
                    return fail("--move-to needs a folder");
                }
                options.action = Action::Move;
                options.destFolder = arg;
                note(actions, "--move-to");
                break;
            case kTrash:
                options.action = Action::Trash;
                note(actions, "--trash");
                break;
            case kLink:
                options.action = Action::Link;
                note(actions, "--link");
                break;
            case kReflink:
                options.action = Action::Reflink;
                note(actions, "--reflink");
                break;
            case kKeep:
                if (!ParseKeepRule(arg, options.keep)) {
                    return fail("--keep takes first, oldest, newest or shortest-path, not \"" +
                                arg + "\"");
                }
                break;
            case kProtect:
                if (arg.empty()) {
                    return fail("--protect needs a folder");
                }
                options.protect.push_back(arg);
                break;
            case kExclude:
                if (arg.empty()) {
                    return fail("--exclude needs a pattern");
                }
                options.excludes.push_back(arg);
                break;
            case kMinSize:
            case kMaxSize:
                // One branch serves both size options and picks the field by value; NameOf puts
                // the right option name in the message.
                if (!ParseSize(arg, value == kMinSize ? options.minSize : options.maxSize)) {
                    return fail(NameOf(value) + ": \"" + arg +
                                "\" is not a size (bytes, or a number with K, M, G or T)");
                }
                break;
            case kYes:
                options.yes = true;
                break;
            case kDryRun:
                options.dryRun = true;
                break;
            case kCache:
                if (arg.empty()) {
                    return fail("--cache needs a file name");
                }
                options.cacheFile = arg;
                break;
            case kNoCache:
                options.noCache = true;
                break;
            case kVersion:
                options.showVersion = true;
                break;
            case kReadEveryFile:
                options.readEveryFile = true;
                break;
            // Reached through the leading ':' in kShortOptions; optopt holds the option's value,
            // and last shows whether it was written long or short.
            case ':':
                return fail("option " +
                            (std::string_view(last).starts_with("--")
                                 ? NameOf(optopt)
                                 : std::string("-") + static_cast<char>(optopt)) +
                            " needs a value");
            default:  // '?'
                // GNU getopt_long leaves optopt at 0 for a long option it did not recognise or
                // found ambiguous, so LongOptionError works out which one from the text.
                if (optopt == 0) {
                    return fail(LongOptionError(last));
                }
                // A known option refused: a long one given a value it takes not.
                if (optopt >= 256 || std::strchr(kShortOptions + 1, optopt) != nullptr) {
                    return fail("option " + NameOf(optopt) + " takes no value");
                }
                return fail(std::string("unknown option -") + static_cast<char>(optopt));
        }
    }
    // By now getopt_long has moved every non-option to the end, so the folders are argv[optind]
    // onwards, in the order given.
    for (int i = optind; i < argc; ++i) {
        options.folders.emplace_back(argv[static_cast<std::size_t>(i)]);
    }
    // Help and version are answered even when other options conflict or no folder is given.
    if (options.showHelp || options.showVersion) {
        return result;
    }
    // Only the first two conflicting options are named, in the order they were given.
    if (actions.size() > 1) {
        return fail(actions[0] + " and " + actions[1] + " cannot be used together");
    }
    if (outputs.size() > 1) {
        return fail(outputs[0] + " and " + outputs[1] + " cannot be used together");
    }
    if (options.dryRun && options.action == Action::None) {
        return fail("--dry-run needs --delete, --move-to, --trash, --link or --reflink");
    }
    if (options.noCache && !options.cacheFile.empty()) {
        return fail("--cache and --no-cache cannot be used together");
    }
    // The defaults, 0 and the largest value, never trip this check; --min-size 2K --max-size 1K
    // does.
    if (options.minSize > options.maxSize) {
        return fail("--min-size is larger than --max-size");
    }
    if (options.folders.empty()) {
        return fail("no folder given");
    }
    return result;
}

// A name with its line breaks shown as \r and \n, for one line of text.
std::string OnOneLine(const std::string& name) {
    // Example: "a\nb" becomes a, backslash, n, b; every other byte, invalid UTF-8 included, passes
    // through unchanged.
    std::string shown;
    for (const char c : name) {
        shown += c == '\n'   ? std::string("\\n")
                 : c == '\r' ? std::string("\\r")
                             : std::string(1, c);
    }
    return shown;
}

std::string CheckBeforeRun(const Options& options, bool canAsk) {
    for (const std::string& folder : options.folders) {
        // The source list puts a line break between folders: a name that holds
        // one would be read as two folders, and the wrong files acted on.
        if (folder.find_first_of("\r\n") != std::string::npos) {
            return OnOneLine(folder) +
                   ": a folder whose name holds a line break cannot be searched";
        }
        // Only a folder that is not there is refused here; one that exists but
        // cannot be listed is the worker's to report, like the window's.
        struct stat st {};
        // ENOTDIR covers a path with a file where one of its parent folders should be.
        if (::stat(folder.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
            return folder + ": no such folder";
        }
    }
    // Unlike the search folders, a protected path must stat as a folder, so a path that cannot be
    // read, or is not a folder, is refused too.
    for (const std::string& folder : options.protect) {
        if (!IsFolder(folder)) {
            return OnOneLine(folder) + ": the protected folder does not exist";
        }
    }
    if (options.action == Action::Move && !IsFolder(options.destFolder)) {
        return options.destFolder + ": the destination folder does not exist";
    }
    if (options.output == OutputFormat::Export) {
        // The folder is the text up to and including the last '/': "out.json" checks ".",
        // "/tmp/x.json" checks "/tmp/", and "/x.json" checks "/".
        const std::size_t slash = options.exportPath.rfind('/');
        const std::string folder =
            slash == std::string::npos ? "." : options.exportPath.substr(0, slash + 1);
        if (!IsFolder(folder)) {
            return options.exportPath + ": the folder for the export does not exist";
        }
    }
    // A dry run or --yes needs no confirmation; otherwise canAsk must be true for an action to go
    // ahead.
    if (options.action != Action::None && !options.dryRun && !options.yes && !canAsk) {
        return std::string("refusing to ") + ActionVerb(options.action) +
               " without a terminal to ask on; give --yes to confirm";
    }
    // An empty string means every check passed.
    return {};
}

// The units given for --min-size and --max-size are the ones ParseSize accepts.
std::string UsageText() {
    return "Usage: mollwick-cli [OPTIONS] [--] FOLDER...\n"
           "Finds duplicate files in the given folders.\n"
           "\n"
           "What is compared:\n"
           "  -c, --by-content      files with the same content are duplicates (default)\n"
           "  -n, --by-name         files with the same name are duplicates\n"
           "  -e, --ext LIST        only files whose extension occurs in LIST, as the\n"
           "                        window's filter does: exactly as typed, so -e jpg\n"
           "                        takes a.jpg but not a.JPG (write -e jpg,JPG), and\n"
           "                        anywhere in LIST, so -e jpg,png also takes a.pg;\n"
           "                        \"*\" (the default) takes every file\n"
           "  -r, --recursive       look in subfolders\n"
           "  -a, --hidden          include hidden files and folders (names beginning with .)\n"
           "  -L, --follow-links    enter links to folders met in the walk (each folder once)\n"
           "      --exclude GLOB    leave out files and folders whose name matches GLOB\n"
           "                        (as the shell matches, e.g. '*.tmp'); an excluded folder\n"
           "                        is not entered; may be given again\n"
           "      --min-size SIZE   leave out files smaller than SIZE\n"
           "      --max-size SIZE   leave out files larger than SIZE; a SIZE is in bytes,\n"
           "                        or ends in K, M, G or T (powers of 1024)\n"
           "  -x, --one-file-system stay on the file system of each folder given\n"
           "      --cache FILE      remember the digests of files in FILE (by default\n"
           "                        $XDG_CACHE_HOME/mollwick/digests.sqlite, or ~/.cache/...)\n"
           "      --no-cache        neither use nor keep remembered digests\n"
           "\n"
           "What is printed:\n"
           "      --json            print the groups as one JSON document\n"
           "  -0, --print0          end each path with a NUL, and each group with one more\n"
           "      --export FILE     write the groups to FILE in the window's export format\n"
           "  -q, --quiet           no progress line and no summary\n"
           "\n"
           "What is done with the copies (every file of a group but the one kept):\n"
           "      --delete          delete them\n"
           "      --move-to DIR     move them into DIR\n"
           "      --trash           move them to the trash\n"
           "      --link            replace each by a hard link to the kept copy\n"
           "      --reflink         replace each by a copy-on-write clone of the kept copy\n"
           "                        (on a file system that can clone files, such as Btrfs)\n"
           "      --keep RULE       which copy of each group is kept: first (found, the\n"
           "                        default), oldest, newest or shortest-path\n"
           "      --protect DIR     never act on a file under DIR, and keep a copy there\n"
           "                        when a group has one; may be given again\n"
           "  -H, --hard-links      also act on copies that are hard links of the kept\n"
           "                        copy (acting on them frees no space)\n"
           "      --yes             act without asking\n"
           "      --dry-run         list what would be done, touch nothing\n"
           "\n"
           "  -h, --help            show this text\n"
           "      --version         show the version\n"
           "\n"
           "Long options may be shortened to any unique beginning. Put -- before folder\n"
           "names that begin with -.\n"
           "By default each group is printed as one path per line, followed by an empty line;\n"
           "a summary of what removing the copies would free goes to standard error.\n"
           "Exit status: 0 done, 1 bad usage or refused, 2 a folder could not be listed, a\n"
           "file could not be read or files were left in place, 130 interrupted.\n";
}

}  // namespace mollwick::cli
