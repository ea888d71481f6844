// The digest cache as a user of mollwick-cli meets it: a cache that cannot be
// used costs one line on stderr, never the search.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class CliCache : public ::testing::Test {
protected:
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so name holds the real
    // path afterwards.
    void SetUp() override {
        char name[] = "/tmp/mollwick-cache-test-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_work = name;
        // Readable by anyone: as root, one case runs the program as nobody.
        fs::permissions(m_work, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
        // The tree holds two groups: a and b share the 4-byte "twin", c and d share 9000 bytes of
        // 'c', and e matches nothing, so a cacheless run lists something to compare against.
        root = m_work / "tree";
        WriteFile(root / "a", "twin");
        WriteFile(root / "b", "twin");
        WriteFile(root / "c", std::string(9000, 'c'));
        WriteFile(root / "d", std::string(9000, 'c'));
        WriteFile(root / "e", "other");
    }
    // Write access is given back to "readonly" so that remove_all can empty it; the error_code
    // overloads keep TearDown from throwing in tests that never made that folder.
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(m_work / "readonly", fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_work, ignored);
    }

    // Runs mollwick-cli (as the user nobody when asUser is set), stdout and
    // stderr into strings.
    Outcome Run(const std::vector<std::string>& args, bool asNobody = false) {
        // Both output files are reopened with O_TRUNC in each child, so every Outcome holds only
        // its own run's text.
        const fs::path out = m_work / "stdout";
        const fs::path err = m_work / "stderr";
        const pid_t pid = ::fork();
        // In the child, stdin comes from /dev/null so the program never waits on input; the three
        // dup2 calls place the freshly opened files on descriptors 0, 1 and 2.
        if (pid == 0) {
            ::dup2(::open("/dev/null", O_RDONLY), 0);
            ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            std::vector<std::string> command;
            if (asNobody) {
                // setpriv switches real and effective user and group to 65534 and drops
                // supplementary groups before running the program, so permission bits apply as
                // they would to an ordinary user.
                command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
            }
            command.push_back(MOLLWICK_CLI_PATH);
            command.insert(command.end(), args.begin(), args.end());
            // The char pointers point into command's strings, which stay alive in the child until
            // execvp replaces the process.
            std::vector<char*> argv;
            for (std::string& arg : command) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A program killed by a signal reports 128 plus the signal number, as shells do, so a
        // crash never reads as a success; an execvp failure shows as 127.
        return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                       ReadFile(out), ReadFile(err)};
    }

    // Strips every "<root>/" prefix, so "<root>/a" becomes "a" and runs can be compared by their
    // group text alone.
    std::string Groups(const std::string& out) const {
        std::string text = out;
        for (std::size_t at; (at = text.find(root.string() + "/")) != std::string::npos;) {
            text.erase(at, root.string().size() + 1);
        }
        return text;
    }

    fs::path m_work;
    fs::path root;
};

// Counts matching lines, not matches: a line holding part twice still adds 1.
int LinesWith(const std::string& text, const std::string& part) {
    int lines = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines += line.find(part) != std::string::npos ? 1 : 0;
    }
    return lines;
}

TEST_F(CliCache, ACacheThatCannotBeUsedIsSkippedWithOneLine) {
    // The cacheless run sets the expected groups; it must succeed silently and find something, or
    // the later equality checks would prove nothing.
    const Outcome plain = Run({"-q", "--no-cache", root.string()});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(plain.err, "");
    const std::string groups = Groups(plain.out);
    ASSERT_NE(groups, "");

    // Not a database: left exactly as it was.
    const fs::path corrupt = m_work / "corrupt.sqlite";
    WriteFile(corrupt, "these are the notes of someone, not a database\n");
    // A folder that cannot be written to.
    const fs::path readonly = m_work / "readonly";
    fs::create_directories(readonly);
    // No write bit for anyone, so the program cannot create its database here; as root that does
    // not stop it, which is why that case runs as nobody.
    fs::permissions(readonly, fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    // A cache that another program holds locked.
    const fs::path locked = m_work / "locked.sqlite";
    // A first run makes a real cache file, which the holder connection then keeps under an
    // exclusive lock for the whole loop below.
    ASSERT_EQ(Run({"--cache", locked.string(), root.string()}).status, 0);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(locked.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);

    const struct {
        const char* what;
        fs::path cache;
        bool asNobody;
    } cases[] = {
        {"corrupt", corrupt, false},
        {"read-only folder", readonly / "digests.sqlite", ::geteuid() == 0},
        {"locked", locked, false},
        {"folder missing", m_work / "missing" / "digests.sqlite", false},
    };
    // Each unusable cache must leave status 0, the same groups as the cacheless run, exactly one
    // line naming that cache path, and no other stderr line, since -q prints nothing else.
    for (const auto& c : cases) {
        const Outcome outcome = Run({"-q", "--cache", c.cache.string(), root.string()}, c.asNobody);
        EXPECT_EQ(outcome.status, 0) << c.what << ": " << outcome.err;
        EXPECT_EQ(Groups(outcome.out), groups) << c.what;
        EXPECT_EQ(LinesWith(outcome.err,
                            "mollwick-cli: the digest cache is off: " + c.cache.string() + ": "),
                  1)
            << c.what << ": " << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << c.what;
    }
    // The lock is released only after the loop; the two checks that follow show that a failed
    // cache neither rewrote the file it could not read nor created one where it could not write.
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(ReadFile(corrupt), "these are the notes of someone, not a database\n");
    EXPECT_FALSE(fs::exists(readonly / "digests.sqlite"));
}

TEST_F(CliCache, TheCacheIsWhereTheOptionsSay) {
    const char* given = std::getenv("XDG_CACHE_HOME");
    // The old value is copied before setenv, because the pointer getenv returned may no longer be
    // valid once the variable changes; it is restored at the end since children inherit this
    // process's environment.
    const std::string before = given != nullptr ? given : "";
    const fs::path home = m_work / "xdg";
    ::setenv("XDG_CACHE_HOME", home.c_str(), 1);
    const Outcome byDefault = Run({root.string()});
    EXPECT_EQ(byDefault.status, 0) << byDefault.err;
    EXPECT_TRUE(fs::exists(home / "mollwick" / "digests.sqlite"));
    // Only its owner may read it, and its folder.
    EXPECT_EQ(fs::status(home / "mollwick").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(home / "mollwick" / "digests.sqlite").permissions() &
                  (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);

    // Removing the default location first lets each later run show, by its absence, that it
    // created no default cache.
    fs::remove_all(home);
    EXPECT_EQ(Run({"--no-cache", root.string()}).status, 0);
    EXPECT_FALSE(fs::exists(home));
    const fs::path chosen = m_work / "chosen.sqlite";
    EXPECT_EQ(Run({"--cache", chosen.string(), root.string()}).status, 0);
    EXPECT_TRUE(fs::exists(chosen));
    EXPECT_FALSE(fs::exists(home));
    // A search by name reads no content and needs no cache.
    EXPECT_EQ(Run({"-n", root.string()}).status, 0);
    EXPECT_FALSE(fs::exists(home));

    // Asking for both settings and giving --cache without a value are usage errors, each ending
    // with status 1.
    const Outcome both = Run({"--no-cache", "--cache", chosen.string(), root.string()});
    EXPECT_EQ(both.status, 1);
    EXPECT_NE(both.err.find("--cache and --no-cache cannot be used together"), std::string::npos);
    EXPECT_EQ(Run({"--cache"}).status, 1);
    if (given != nullptr) {
        ::setenv("XDG_CACHE_HOME", before.c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
}

}  // namespace
