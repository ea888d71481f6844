/*
 * Turns the command line into a StartRequest in two passes. The first finds only help and version;
 * the second rejects unknown options and checks each remaining argument with stat, keeping
 * existing folders in absolute form and noting every one left out.
 */
#include "ui/StartArguments.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace mollwick {

namespace {

// The folder as an absolute path, without "./" in front or "/" and "/." at
// the end. ".." stays: past a link it is not the folder's parent.
std::string Absolute(std::string folder, const std::string& workingFolder) {
    // Precondition: folder is not empty, since front() is read; the caller skips empty arguments.
    if (folder.front() != '/') {
        while (folder.starts_with("./")) {
            // Removes "./" with any slashes after it: for ".//a" the first non-slash from index 1
            // is at 3, leaving "a"; for "./" nothing is found and the whole string goes.
            folder.erase(0, folder.find_first_not_of('/', 1));
        }
        if (folder == "." || folder.empty()) {
            folder = workingFolder;
        } else {
            folder = (workingFolder.ends_with('/') ? workingFolder : workingFolder + "/") + folder;
        }
    }
    // Trims repeatedly: "/w/a/./" becomes "/w/a/." and then "/w/a". A lone "/" stays, since a size
    // of 1 never qualifies.
    for (;;) {
        if (folder.size() > 1 && folder.ends_with('/')) {
            folder.pop_back();
        } else if (folder.size() > 2 && folder.ends_with("/.")) {
            folder.resize(folder.size() - 2);
        } else {
            break;
        }
    }
    // An empty working folder with "." leaves nothing; that case becomes "/".
    return folder.empty() ? std::string(1, '/') : folder;
}

}  // namespace

StartRequest ParseStartArguments(const std::vector<std::string>& args,
                                 const std::string& workingFolder) {
    StartRequest request;
    for (const std::string& arg : args) {
        // This pass stops at "--", so "-- --help" treats "--help" as a folder name.
        if (arg == "--") {
            break;
        }
        if (arg == "-h" || arg == "--help") {
            // Help wins over everything, even a --version given before it.
            request.showHelp = true;
            return request;
        }
        if (arg == "--version") {
            request.showVersion = true;
        }
    }
    if (request.showVersion) {
        return request;
    }

    bool optionsEnded = false;
    for (const std::string& arg : args) {
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" has size 1 and is treated as a folder name; the first unknown option ends
        // parsing, keeping the folders gathered so far.
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            request.error = "unknown option " + arg;
            return request;
        }
        if (arg.empty()) {
            continue;
        }
        // The source list separates folders with CR LF; such a name would
        // come apart in it.
        if (arg.find_first_of("\r\n") != std::string::npos) {
            request.notes.push_back(arg +
                                    ": left out: a source folder's name cannot hold a line break");
            continue;
        }
        const std::string folder = Absolute(arg, workingFolder);
        struct stat st {};
        // stat follows links, so a link to a folder is kept under its own path.
        if (::stat(folder.c_str(), &st) != 0) {
            request.notes.push_back(arg + ": left out: " + std::strerror(errno));
        } else if (!S_ISDIR(st.st_mode)) {
            request.notes.push_back(arg + ": left out: not a folder");
        } else {
            request.folders.push_back(folder);
        }
    }
    return request;
}

std::string StartUsageText() {
    return "Usage: mollwick [FOLDER...]\n"
           "Opens the window that finds duplicate files; each FOLDER is added to its\n"
           "source list, and the search starts with Start.\n"
           "\n"
           "  -h, --help     show this text\n"
           "      --version  show the version\n"
           "\n"
           "The options of the Qt toolkit, such as -platform, are also taken.\n";
}

}  // namespace mollwick
