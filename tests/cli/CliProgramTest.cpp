// Runs the real mollwick-cli against small trees built in a fresh temporary
// folder, the way a user or a script would.

#include "CliFixture.h"
#include "engine/SearchRequest.h"
#include "engine/WorkerGuard.h"

namespace {

// ---- Searches ----------------------------------------------------------------

TEST_F(CliProgram, OptionsChooseWhatIsSearchedAndHowItEnds) {
    // a, b and c.jpg hold "alpha", as do the hidden .h.txt, .hid/f.txt and sub/e.txt. d.txt and
    // sub/deep/g.txt hold "delta". sub/a.txt shares its name with a.txt but not its content.
    WriteFile(root / "a.txt", "alpha");
    WriteFile(root / "b.txt", "alpha");
    WriteFile(root / "c.jpg", "alpha");
    WriteFile(root / "d.txt", "delta");
    WriteFile(root / ".h.txt", "alpha");
    WriteFile(root / "sub/a.txt", "other");
    WriteFile(root / "sub/e.txt", "alpha");
    WriteFile(root / "sub/deep/g.txt", "delta");
    WriteFile(root / ".hid/f.txt", "alpha");
    const std::string R = root.string();

    // Without -r or -a only visible top-level files count, so a, b and c form the one group. -r
    // adds sub/e.txt and pairs d.txt with sub/deep/g.txt. -a brings in .h.txt, and with -r also
    // .hid/f.txt.
    const Groups abc = {{"a.txt", "b.txt", "c.jpg"}};
    const Groups recursive = {{"a.txt", "b.txt", "c.jpg", "sub/e.txt"},
                              {"d.txt", "sub/deep/g.txt"}};
    // An empty errorText is found in any stderr. By name, only a.txt and sub/a.txt match, and only
    // with -r. A plain file given as a folder gives status 2 while the rest is still searched.
    // Missing folders and bad options give status 1.
    const struct {
        std::vector<std::string> args;
        int status;
        Groups groups;
        std::string errorText;  // a part of stderr
    } cases[] = {
        {{R}, 0, abc, ""},
        {{"-e", "txt", R}, 0, {{"a.txt", "b.txt"}}, ""},
        {{"--ext", ".jpg,txt", R}, 0, abc, ""},
        {{"-e", "jpg", R}, 0, {}, ""},
        {{"-e", "JPG", R}, 0, {}, ""},
        {{"--ext=", R}, 0, abc, ""},
        {{"-e", ".*", R}, 0, abc, ""},
        {{"-r", R}, 0, recursive, ""},
        {{"-a", R}, 0, {{".h.txt", "a.txt", "b.txt", "c.jpg"}}, ""},
        {{"-ra", R},
         0,
         {{".h.txt", ".hid/f.txt", "a.txt", "b.txt", "c.jpg", "sub/e.txt"},
          {"d.txt", "sub/deep/g.txt"}},
         ""},
        {{"-n", "-r", R}, 0, {{"a.txt", "sub/a.txt"}}, ""},
        {{"--by-name", R}, 0, {}, ""},
        // The same folder twice, and a folder inside another: each file once.
        {{R, R + "/"}, 0, abc, ""},
        {{"-r", R + "/sub", R}, 0, recursive, ""},
        {{R + "/nope", R}, 1, {}, R + "/nope: no such folder"},
        {{"--move-to", R + "/nope", R}, 1, {}, "destination folder does not exist"},
        // A folder that cannot be listed: the others are still searched.
        {{R + "/a.txt", R},
         2,
         abc,
         "Error handle while searching on path " + R +
             "/a.txt/.. Err n\u00B0 20 (Not a directory)\n"},
        {{"--frobnicate", R}, 1, {}, "unknown option --frobnicate"},
        {{}, 1, {}, "no folder given"},
        {{R, "--move-to"}, 1, {}, "needs a value"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& arg : c.args) {
            shown += arg + ' ';
        }
        SCOPED_TRACE(shown);
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        // Both sides go through Relative, so paths compare without the tree prefix and in sorted
        // order.
        EXPECT_EQ(Relative(ParseGroups(outcome.out)), Relative(c.groups));
        EXPECT_NE(outcome.err.find(c.errorText), std::string::npos) << outcome.err;
        if (c.status == 0) {
            // A clean run writes nothing to stderr but the summary line.
            EXPECT_TRUE(IsSummaryOnly(outcome.err)) << outcome.err;
        }
    }
}

TEST_F(CliProgram, SubfolderWithoutAccessExitsTwoAndKeepsTheRest) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not stop root";
    }
    WriteFile(root / "a", "x");
    WriteFile(root / "b", "x");
    WriteFile(root / "locked/c", "x");
    // The folder loses every permission, so listing it fails while a and b stay readable.
    fs::permissions(root / "locked", fs::perms::none);
    const Outcome outcome = Run({"-r", root.string()});
    // Access is given back straight after the run, because TearDown gives it back only to root.
    fs::permissions(root / "locked", fs::perms::owner_all);
    EXPECT_EQ(outcome.status, 2);
    // locked/c is never seen, so a and b form the only group.
    EXPECT_EQ(Relative(ParseGroups(outcome.out)), (Groups{{"a", "b"}}));
    EXPECT_NE(outcome.err.find("path " + root.string() +
                               "/locked/.. Err n\u00B0 13 (Permission denied)\n"),
              std::string::npos)
        << outcome.err;
}

// Exports through the program, then runs the same recursive search in this process as the window
// does, and requires both exports to match byte for byte.
TEST_F(CliProgram, ExportHasTheWindowWritersBytes) {
    // The three "same" files, two with multibyte names, form one group. The two 70000-byte files
    // form another. "single" has no copy and is in neither.
    WriteFile(root / "one.txt", "same");
    WriteFile(root / "sub/caf\xc3\xa9.txt", "same");
    WriteFile(root / "sub/\xe2\x82\xacuro.txt", "same");
    WriteFile(root / "two.bin", std::string(70000, 'z'));
    WriteFile(root / "sub/two.bin", std::string(70000, 'z'));
    WriteFile(root / "single", "alone");
    const fs::path exported = Capture("export.log");

    const Outcome outcome = Run({"-r", "--export", exported.string(), root.string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");

    // The same search in this process, as the window runs it.
    mollwick::cli::QueuePort port;
    CResultMap results;
    mollwick::WorkerGuard worker;
    ASSERT_TRUE(worker);
    mollwick::SearchRequest request{{root.string()}};
    request.subfolders = true;
    mollwick::WriteSearchRequest(*worker, request, results, port);
    worker->PostThreadMessage(WM_FINDER_SEARCH);
    // Every message before WM_FINDER_DONE carries a progress record in wParam, and this loop
    // deletes each one.
    for (mollwick::Message m = port.Take(); m.message != WM_FINDER_DONE; m = port.Take()) {
        delete reinterpret_cast<CProgressInfo*>(m.wParam);
    }
    // The worker must stop within ten seconds before results is read.
    ASSERT_TRUE(worker.Quit(std::chrono::seconds(10)));

    const std::string expected = FormatExport(results);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 7);  // 5 files, 2 groups
    EXPECT_EQ(ReadFile(exported), expected);
}

// Names with a line break, bytes that are not UTF-8, quotes, a backslash, a tab and control
// characters must survive the JSON output and a standard parser unchanged.
TEST_F(CliProgram, JsonCarriesEveryNameExactly) {
    const std::vector<std::string> names = {
        "plain.txt",        "new\nline.txt",   "bad\xff\xfe.txt", "\xe2\x82\xacuro.txt",
        "na\xc3\xafve.txt", "q\"uote\\.txt\t", "\x01\x1f.txt",
    };
    for (const auto& name : names) {
        WriteFile(root / name, "same");
    }
    WriteFile(root / "x1", "other");
    WriteFile(root / "x2", "other");
    const fs::path json = Capture("out.json");
    const Outcome outcome = Run({"--json", root.string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The output is saved to a file so that the script can open it.
    WriteFile(json, outcome.out);

    // Python's own parser reads it back; each path comes back as hex of its bytes.
    const fs::path script = Capture("check.py");
    // The script prints the mode and the counts. It checks that the keys are sorted and 40
    // characters long, that folder plus name equals path, and that both size fields agree. It
    // prints each path's raw bytes as hex, taken from path_b64 when that field is present.
    WriteFile(script, R"(import base64, json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
print(doc["mode"], doc["total_files"], doc["duplicates"], len(doc["groups"]))
keys = [g["key"] for g in doc["groups"]]
assert keys == sorted(keys) and all(len(k) == 40 for k in keys), keys
for g in doc["groups"]:
    for f in g["files"]:
        assert f["folder"] + f["name"] == f["path"]
        assert f["size"] == f["size64"]
        if "path_b64" in f:
            assert "\ufffd" in f["path"]
            raw = base64.b64decode(f["path_b64"])
        else:
            raw = f["path"].encode("utf-8")
        print(raw.hex())
)");
    // execvp finds python3 on PATH, and its output lands in the same capture files.
    const pid_t pid = Spawn("python3", {script.string(), json.string()});
    const Outcome checked = Finish(pid);
    ASSERT_EQ(checked.status, 0) << checked.err;

    std::istringstream lines(checked.out);
    std::string summary;
    std::getline(lines, summary);
    // 9 files: the seven named ones plus x1 and x2. 7 duplicates: six extra copies in the group of
    // seven, plus one in the x group. 2 groups.
    EXPECT_EQ(summary, "content 9 7 2");
    std::set<std::string> seen;
    for (std::string hex; std::getline(lines, hex);) {
        seen.insert(hex);
    }
    std::set<std::string> expected;
    for (const auto& name : names) {
        std::string hex;
        // Lowercase hex of every byte of the full path, as Python's hex() prints it.
        for (unsigned char c : root.string() + "/" + name) {
            static constexpr char kDigits[] = "0123456789abcdef";
            hex += kDigits[c >> 4];
            hex += kDigits[c & 0xF];
        }
        expected.insert(hex);
    }
    // Every named path must appear, and the count allows only x1 and x2 besides them.
    EXPECT_TRUE(std::includes(seen.begin(), seen.end(), expected.begin(), expected.end()));
    EXPECT_EQ(seen.size(), names.size() + 2);
}

// ---- Actions -----------------------------------------------------------------

class CliAction : public CliProgram {
protected:
    // A recursive action here finds two groups: three copies of "one" and two of "two". That makes
    // three files to act on, while solo.txt has no copy.
    void SetUp() override {
        CliProgram::SetUp();
        WriteFile(root / "p/dup.txt", "one");
        WriteFile(root / "q/dup.txt", "one");
        WriteFile(root / "r/dup.txt", "one");
        WriteFile(root / "k1.txt", "two");
        WriteFile(root / "k2.txt", "two");
        WriteFile(root / "solo.txt", "three");
    }
};

// The first path printed in each group must survive, and every later one must be gone.
TEST_F(CliAction, DeleteKeepsTheFirstOfEachGroup) {
    const Outcome outcome = Run({"-r", "--delete", "--yes", root.string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("Moved/Deleted files: 3\n"), std::string::npos) << outcome.err;
    const Groups groups = ParseGroups(outcome.out);
    ASSERT_EQ(groups.size(), 2u);
    for (const auto& group : groups) {
        EXPECT_TRUE(fs::exists(group.front())) << group.front();
        for (std::size_t i = 1; i < group.size(); ++i) {
            EXPECT_FALSE(fs::exists(group[i])) << group[i];
        }
    }
    EXPECT_TRUE(fs::exists(root / "solo.txt"));
}

TEST_F(CliAction, MoveTakesTheNumberedNameOnAClash) {
    // A dup.txt already in the destination pushes the first moved dup.txt onto a numbered name.
    WriteFile(dest / "dup.txt", "already there");
    const auto before = Snapshot(root);
    const Outcome outcome = Run({"-r", "--move-to", dest.string(), "--yes", root.string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("Moved/Deleted files: 3\n"), std::string::npos) << outcome.err;

    // In key order, each copy goes in under its own name, or under "N_name"
    // when that is taken, N counting the files moved before it.
    std::set<std::string> expectedInDest = {"dup.txt"};
    int handled = 0;
    for (const auto& group : ParseGroups(outcome.out)) {
        EXPECT_TRUE(fs::exists(group.front()));
        for (std::size_t i = 1; i < group.size(); ++i, ++handled) {
            const std::string name = fs::path(group[i]).filename();
            const std::string target =
                expectedInDest.count(name) ? std::to_string(handled) + "_" + name : name;
            expectedInDest.insert(target);
            EXPECT_FALSE(fs::exists(group[i]));
            EXPECT_EQ(ReadFile(dest / target), before.at(group[i])) << target;
        }
    }
    EXPECT_EQ(handled, 3);
    std::set<std::string> inDest;
    for (const auto& entry : fs::directory_iterator(dest)) {
        inDest.insert(entry.path().filename());
    }
    EXPECT_EQ(inDest, expectedInDest);
    // The file that was already there is not overwritten.
    EXPECT_EQ(ReadFile(dest / "dup.txt"), "already there");
}

// The destination already holds both f and 0_f, so the one copy to move has neither name free. The
// run ends with status 2 and both copies still in place.
TEST_F(CliAction, MoveThatLeavesFilesBehindExitsTwo) {
    fs::remove_all(root);
    WriteFile(root / "x/f", "same");
    WriteFile(root / "y/f", "same");
    WriteFile(dest / "f", "taken");
    WriteFile(dest / "0_f", "taken too");
    const Outcome outcome = Run({"-r", "--move-to", dest.string(), "--yes", root.string()});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("Moved/Deleted files: 1\n"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("1 of 1 files were left in place"), std::string::npos);
    EXPECT_TRUE(fs::exists(root / "x/f"));
    EXPECT_TRUE(fs::exists(root / "y/f"));
}

// Dry runs only report. Without --yes, and with stdin on /dev/null, the program refuses with
// status 1 and prints no groups. In every case both folders stay exactly as they were.
TEST_F(CliAction, DryRunAndUnconfirmedActionsTouchNothing) {
    const auto both = [&] { return std::make_pair(Snapshot(root), Snapshot(dest)); };
    const auto before = both();
    const std::string R = root.string();
    const std::string D = dest.string();
    const struct {
        std::vector<std::string> args;
        int status;
        std::string errorText;
    } cases[] = {
        {{"-r", "--delete", "--dry-run", R}, 0, "Dry run: 3 files would be deleted"},
        {{"-r", "--move-to", D, "--dry-run", R}, 0, "Would move: " + R + "/"},
        // Standard input is not a terminal and --yes was not given.
        {{"-r", "--delete", R}, 1, "refusing to delete"},
        {{"-r", "--move-to", D, R}, 1, "refusing to move"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_NE(outcome.err.find(c.errorText), std::string::npos) << outcome.err;
        EXPECT_EQ(both(), before);
        if (c.status == 1) {
            EXPECT_EQ(outcome.out, "");
        }
    }
}

// What a run on a terminal showed, and whether its question was answered.
struct TerminalRun {
    int status = -1;
    // seen holds everything the terminal showed. answered is set only when the whole answer line
    // was written.
    std::string seen;
    bool answered = false;
};

// Runs the program on a terminal and answers its question with answer, after
// beforeAnswer has run: the disk may change while a user reads the question.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, const std::string& answer,
                          const std::function<void()>& beforeAnswer = {}) {
    TerminalRun run;
    int master = -1;
    // forkpty gives the child a pseudo-terminal on its standard streams, so the program asks its
    // question.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty failed";
        return run;
    }
    if (pid == 0) {
        // The child runs the program directly, without the fixture's environment or runAs
        // settings.
        std::vector<char*> argv{const_cast<char*>(MOLLWICK_CLI_PATH)};
        for (const auto& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(MOLLWICK_CLI_PATH, argv.data());
        ::_exit(127);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) {
            break;  // EIO once the program has ended
        }
        run.seen.append(buffer, static_cast<std::size_t>(n));
        // The answer is written once, on the first sight of the prompt, and only after
        // beforeAnswer has had its chance to change the disk.
        if (!run.answered && run.seen.find("[y/N] ") != std::string::npos) {
            if (beforeAnswer) {
                beforeAnswer();
            }
            const std::string line = answer + "\n";
            run.answered =
                ::write(master, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        }
    }
    ::close(master);
    int waitStatus = 0;
    ::waitpid(pid, &waitStatus, 0);
    run.status = StatusOf(waitStatus);
    return run;
}

// Only "yes" lets the delete go ahead. "n" and an empty answer leave every file. Each way, the
// exit status is 0.
TEST_F(CliAction, TerminalQuestionActsOnlyOnYes) {
    const auto before = Snapshot(root);
    for (const std::string answer : {"n", "", "yes"}) {
        SCOPED_TRACE("answer: " + answer);
        const TerminalRun run = RunOnTerminal({"-r", "--delete", root.string()}, answer);
        const std::string& seen = run.seen;
        EXPECT_EQ(run.status, 0) << seen;
        EXPECT_TRUE(run.answered) << seen;
        EXPECT_NE(seen.find("Do you want to delete the selected? (3 files)"), std::string::npos);
        if (answer == "yes") {
            EXPECT_NE(seen.find("Moved/Deleted files: 3"), std::string::npos) << seen;
            // Three files go: the two extra dup.txt copies and one of k1.txt and k2.txt.
            EXPECT_EQ(Snapshot(root).size(), before.size() - 3);
        } else {
            EXPECT_NE(seen.find("Nothing was deleted."), std::string::npos) << seen;
            EXPECT_EQ(Snapshot(root), before);
        }
    }
}

// What the search found is checked again before anything goes: the copy that
// stays must still be there, unchanged, and equal; the copy that goes must be
// the very file found. Each change below is made at the last moment.
TEST_F(CliProgram, NothingIsLostWhateverChangesBeforeTheAction) {
    // timesOf reads the modification time. setTimes puts access and modification times back to a
    // given time, so an edit of the same length looks untouched by size and time.
    const auto timesOf = [](const fs::path& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mtim;
    };
    const auto setTimes = [](const fs::path& path, timespec when) {
        const timespec times[2] = {when, when};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path& kept, const fs::path& copy)> change;
        const char* reason;
    };
    // Each case changes either the kept a/photo or the copy b/photo, and names the reason the
    // program must give for leaving b/photo.
    const Case cases[] = {
        {"kept copy removed", [](const fs::path& kept, const fs::path&) { fs::remove(kept); },
         "no equal copy is kept"},
        {"kept copy edited, size and time put back",
         [&](const fs::path& kept, const fs::path&) {
             const timespec was = timesOf(kept);
             WriteFile(kept, "PHOTO");
             setTimes(kept, was);
         },
         "no equal copy is kept"},
        {"copy rewritten, size and time put back",
         [&](const fs::path&, const fs::path& copy) {
             const timespec was = timesOf(copy);
             WriteFile(copy, "PHOTO");
             setTimes(copy, was);
         },
         "changed since the search"},
        {"copy replaced editor-style",
         [](const fs::path&, const fs::path& copy) {
             WriteFile(copy.string() + ".tmp", "photo, edited");
             fs::rename(copy.string() + ".tmp", copy);
         },
         "changed since the search"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a fresh tree holding two equal copies.
        fs::remove_all(root);
        const fs::path kept = root / "a/photo";
        const fs::path copy = root / "b/photo";
        WriteFile(kept, "photo");
        WriteFile(copy, "photo");
        std::multiset<std::string> before;
        const TerminalRun outcome = RunOnTerminal(
            {"-q", "--delete", (root / "a").string(), (root / "b").string()}, "y", [&] {
                // Contents are recorded after the change, so the check asks that nothing present
                // when the answer was given is lost.
                c.change(kept, copy);
                for (const auto& [path, content] : Snapshot(root)) {
                    before.insert(content);
                }
            });
        // Status 2, with the copy's path and the reason, shows that the copy was left where it
        // was.
        EXPECT_EQ(outcome.status, 2) << outcome.seen;
        EXPECT_NE(outcome.seen.find("left in place: " + copy.string() + ": " + c.reason),
                  std::string::npos)
            << outcome.seen;
        std::multiset<std::string> after;
        for (const auto& [path, content] : Snapshot(root)) {
            after.insert(content);
        }
        EXPECT_EQ(after, before);
    }
}

// The export written in the same run may be the very file that would be kept;
// the copies then have no kept copy any more, and stay.
TEST_F(CliProgram, AnExportOverTheKeptCopyLeavesTheOtherCopies) {
    // The export path is the kept copy itself, so writing the export replaces a/f, and b/f has no
    // equal copy left.
    WriteFile(root / "a/f", "data");
    WriteFile(root / "b/f", "data");
    const Outcome outcome = Run({"--export", (root / "a/f").string(), "--delete", "--yes",
                                 (root / "a").string(), (root / "b").string()});
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_EQ(ReadFile(root / "b/f"), "data");
    EXPECT_NE(outcome.err.find("no equal copy is kept"), std::string::npos) << outcome.err;
}

// Nothing is acted on without a record of what was found, nor on a source
// list that would be read as other folders.
TEST_F(CliProgram, ActionsAreRefusedWithoutARecordOrWithAFolderNameThatSplits) {
    WriteFile(root / "a/f", "data");
    WriteFile(root / "b/f", "data");
    // Next to a folder whose name is photos, a line break and 2024 sit folders named photos and
    // 2024, the two names the first would split into line by line.
    fs::create_directories(root / "photos\n2024");
    WriteFile(root / "photos\n2024/f", "data");
    WriteFile(root / "photos/f", "data");
    WriteFile(root / "2024/f", "data");
    const auto before = Snapshot(root);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* text;
    };
    // /dev/full fails every write, so the export fails and nothing may be deleted (status 2). The
    // folder with a line break is refused with status 1.
    const Case cases[] = {
        {{"--export", "/dev/full", "--delete", "--yes", (root / "a").string(),
          (root / "b").string()},
         2,
         "nothing was deleted, since the export could not be written"},
        {{"--delete", "--yes", (root / "photos\n2024").string(), (root / "photos").string(),
          (root / "2024").string()},
         1,
         "a folder whose name holds a line break cannot be searched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_NE(outcome.err.find(c.text), std::string::npos) << outcome.err;
        // Each case must leave the tree exactly as it was.
        EXPECT_EQ(Snapshot(root), before);
    }
    // Output that cannot be written stops the action too.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int full = ::open("/dev/full", O_WRONLY);
        ::dup2(full, 1);
        ::execl(MOLLWICK_CLI_PATH, MOLLWICK_CLI_PATH, "--delete", "--yes", (root / "a").c_str(),
                (root / "b").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int waitStatus = 0;
    ::waitpid(pid, &waitStatus, 0);
    EXPECT_EQ(StatusOf(waitStatus), 2);
    EXPECT_EQ(Snapshot(root), before);
}

// ---- Ctrl-C --------------------------------------------------------------------

TEST_F(CliProgram, InterruptedSearchPrintsGroupsSoFarAndActsOnNothing) {
    // Folders are searched in the order given: "small" is done before the
    // first of the large files is read.
    WriteFile(root / "small/a", "dup");
    WriteFile(root / "small/b", "dup");
    // Sixteen 64 MiB files of zeros are all equal, so if every one were read they would form one
    // group of sixteen.
    constexpr int kLarge = 16;
    for (int i = 0; i < kLarge; ++i) {
        const fs::path big = root / "large" / ("big" + std::to_string(i));
        WriteFile(big, "");
        fs::resize_file(big, std::uintmax_t{64} << 20);  // sparse: costs no disk
    }
    const auto before = Snapshot(root / "small");
    // With --delete and --yes, small/b would be deleted if the search ran to its end.
    const pid_t pid = Spawn(MOLLWICK_CLI_PATH, {"--delete", "--yes", (root / "small").string(),
                                                (root / "large").string()});

    // Interrupt once the program reads one of the large files past its first
    // block: by then every file before them has its outcome. A file merely
    // open may be one of a batch of first looks that "small" is part of.
    const std::string large = (root / "large").string() + "/";
    // The program has 60 seconds to start reading a large file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const std::string process = "/proc/" + std::to_string(pid);
    // readPast reads the first field of /proc/PID/fdinfo/FD, "pos:" and the file offset. It is
    // true once that offset is past 4096.
    const auto readPast = [&](const fs::path& fd) {
        std::ifstream info(process + "/fdinfo/" + fd.filename().string());
        std::string field;
        std::uint64_t position = 0;
        return info >> field >> position && field == "pos:" && position > 4096;
    };
    bool reading = false;
    while (!reading && std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        // The error code keeps the scan going if the process or one of its descriptors disappears
        // mid-scan.
        for (const auto& fd : fs::directory_iterator(process + "/fd", ec)) {
            // Each descriptor link names the open file, and only a file under large/ counts.
            reading = reading ||
                      (fs::read_symlink(fd.path(), ec).string().starts_with(large) && readPast(fd));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(reading);
    // SIGINT is what Ctrl-C sends.
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    const Outcome outcome = Finish(pid);

    // 130 is 128 plus SIGINT's number 2, the same value StatusOf gives for death by that signal.
    EXPECT_EQ(outcome.status, 130) << outcome.err;
    const Groups groups = Relative(ParseGroups(outcome.out));
    ASSERT_GE(groups.size(), 1u);
    EXPECT_NE(
        std::find(groups.begin(), groups.end(), std::vector<std::string>{"small/a", "small/b"}),
        groups.end());
    // Stopped after the file in hand: not every large file was read.
    std::size_t largeSeen = 0;
    for (const auto& group : groups) {
        // Groups of large files begin with a path under large/. Their total stays below 16 when
        // the search stopped early.
        largeSeen += group.front().starts_with("large/") ? group.size() : 0;
    }
    EXPECT_LT(largeSeen, static_cast<std::size_t>(kLarge));
    // small is untouched and all 16 large files remain, so the delete never ran.
    EXPECT_EQ(Snapshot(root / "small"), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "large"), fs::directory_iterator()),
              kLarge);
}

}  // namespace
