#pragma once

// Runs the real mollwick-cli against small trees built in a fresh temporary
// folder, the way a user or a script would.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "actions/ExportWriter.h"
#include "cli/CliRun.h"
#include "engine/FinderThread.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using Groups = std::vector<std::vector<std::string>>;

inline void WriteFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file below folder with its content, to show that nothing was touched.
inline std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[entry.path().string()] = ReadFile(entry.path());
        }
    }
    return files;
}

struct Outcome {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

inline int StatusOf(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// The groups of the default output: one path per line, an empty line after each group.
// Whether err is the summary line a search ends with, and nothing else:
// "N groups, N duplicate files, SIZE reclaimable" and maybe "(N bytes)".
inline bool IsSummaryOnly(const std::string& err) {
    if (err.empty() || err.back() != '\n' || err.find('\n') != err.size() - 1 ||
        !std::isdigit(static_cast<unsigned char>(err[0]))) {
        return false;
    }
    const std::size_t groups = err.find(" group");
    const std::size_t files = err.find(" duplicate file");
    const std::size_t reclaimable = err.find(" reclaimable");
    return groups != std::string::npos && files != std::string::npos &&
           reclaimable != std::string::npos && groups < files && files < reclaimable;
}

inline Groups ParseGroups(const std::string& out) {
    Groups groups(1);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            groups.emplace_back();
        } else {
            groups.back().push_back(line);
        }
    }
    groups.pop_back();
    return groups;
}

class CliProgram : public ::testing::Test {
protected:
    void SetUp() override {
        m_work = m_folder.Path();
        root = m_work / "tree";
        dest = m_work / "dest";
        fs::create_directories(root);
        fs::create_directories(dest);
        fs::create_directories(m_work / "capture");
    }
    void TearDown() override {
        // A test may leave the tree unlistable; the folder goes all the same.
        std::error_code ignored;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    }

    // Starts a program with stdin from /dev/null, stdout and stderr into files.
    pid_t Spawn(const std::string& program, const std::vector<std::string>& args) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(OutPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(ErrPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            for (const auto& [name, value] : environment) {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
            if (runAs >= 0 && (::setgid(static_cast<gid_t>(runAs)) != 0 ||
                               ::setuid(static_cast<uid_t>(runAs)) != 0)) {
                ::_exit(127);
            }
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            ::execvp(program.c_str(), argv.data());
            ::_exit(127);
        }
        return pid;
    }

    Outcome Finish(pid_t pid) {
        int waitStatus = 0;
        ::waitpid(pid, &waitStatus, 0);
        return Outcome{StatusOf(waitStatus), ReadFile(OutPath()), ReadFile(ErrPath())};
    }

    Outcome Run(const std::vector<std::string>& args) {
        return Finish(Spawn(MOLLWICK_CLI_PATH, args));
    }

    // The groups with every path made relative to the tree, files and groups
    // sorted, so that the listing order of the file system does not matter.
    Groups Relative(Groups groups) const {
        const std::string prefix = root.string() + "/";
        for (auto& group : groups) {
            for (auto& path : group) {
                if (path.starts_with(prefix)) {
                    path.erase(0, prefix.size());
                }
            }
            std::sort(group.begin(), group.end());
        }
        std::sort(groups.begin(), groups.end());
        return groups;
    }

    fs::path Capture(const char* name) const { return m_work / "capture" / name; }
    fs::path Work() const { return m_work; }
    fs::path OutPath() const { return Capture("stdout"); }
    fs::path ErrPath() const { return Capture("stderr"); }

    fs::path root;
    fs::path dest;
    // What the programs started get besides this process's environment, and
    // the user they run as (-1: this one).
    std::map<std::string, std::string> environment;
    int runAs = -1;

private:
    mollwick::test::TempFolder m_folder;
    fs::path m_work;
};

}  // namespace
