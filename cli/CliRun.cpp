/*
 * Runs one search from the command line and then, if asked, one action on what it found. Run
 * checks the options, starts the worker, turns the options into a SearchRequest and posts the
 * search. WaitForDone then drains the worker's QueuePort through a ProgressView until the done
 * message comes. Run then plans the groups, writes them in the chosen format, prints the summary,
 * and hands over to RunAction, which asks for confirmation and posts the action the same way. The
 * SIGINT handler and the main thread share g_stopFlag and g_interrupted, and SetInterruptMode
 * swaps the handling in and out around each wait.
 */
#include "cli/CliRun.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "actions/ExportWriter.h"
#include "cli/CliOutput.h"
#include "cli/CliPlan.h"
#include "engine/FinderThread.h"
#include "engine/SearchRequest.h"
#include "engine/WorkerGuard.h"
#include "platform/FileOperations.h"

namespace mollwick::cli {

namespace {

using mollwick::DescribeReason;
using mollwick::LeftInPlace;
using mollwick::LeftReason;
using mollwick::SummariseLeftInPlace;

// ---- Ctrl-C ---------------------------------------------------------------
// The handler only raises the worker's stop flag: a search then ends after the
// file in hand and an action after the group in hand, and either still ends
// with its done message.

std::atomic<std::atomic<bool>*> g_stopFlag{nullptr};
// Set by the handler, reset before each wait and read only once SIGINT is back to its default, so
// each wait reports only its own Ctrl-C.
volatile std::sig_atomic_t g_interrupted = 0;

// The handler loads a pointer and stores a flag from inside a signal; only lock-free atomics may
// be touched there.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<void*>::is_always_lock_free,
              "the signal handler relies on lock-free atomics");

// The flag is reached through g_stopFlag, which holds nullptr except while a worker's m_bStop is
// registered, so a Ctrl-C outside a wait only sets g_interrupted.
extern "C" void OnInterrupt(int /*signal*/) {
    g_interrupted = 1;
    if (std::atomic<bool>* stop = g_stopFlag.load()) {
        stop->store(true, std::memory_order_relaxed);
    }
}

enum class InterruptMode {
    Default,     // Ctrl-C ends the program at once
    StopSearch,  // the first Ctrl-C stops the search; a second one ends the program
    StopAction,  // every Ctrl-C only asks the action to stop: no move is cut short
};

// SA_RESTART makes system calls cut by the signal carry on instead of failing with EINTR.
// SA_RESETHAND puts the default back after one delivery, so in StopSearch a second Ctrl-C ends the
// program.
void SetInterruptMode(InterruptMode mode) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (mode == InterruptMode::Default) {
        action.sa_handler = SIG_DFL;
    } else {
        action.sa_handler = OnInterrupt;
        action.sa_flags = SA_RESTART | (mode == InterruptMode::StopSearch ? SA_RESETHAND : 0);
    }
    ::sigaction(SIGINT, &action, nullptr);
}

// ---- The worker -------------------------------------------------------------

// Shows what the worker reports while it is busy, and remembers what the end
// of the run needs from it.
class ProgressView {
public:
    explicit ProgressView(const Terminal& terminal, bool drawLine)
        : m_terminal(terminal), m_drawLine(drawLine) {}

    // m_last is updated for every report, errors included, since the JSON totals are read from the
    // last one after the wait.
    void Show(const CProgressInfo& info) {
        m_last = info;
        // An error is counted even when its text is not printed again, so ScanErrors can exceed
        // the lines shown.
        if (IsScanError(info.strCurrentFile)) {
            ++m_scanErrors;
            // The last report of a search repeats the text in hand, which may be
            // an error shown already.
            if (!m_otherSinceError && info.strCurrentFile == m_lastError) {
                return;
            }
            // Wipes any progress line first, so the error starts at column zero instead of being
            // appended to it.
            ClearLine();
            std::fprintf(m_terminal.err, "%s\n", WithSystemReason(info.strCurrentFile).c_str());
            m_lastError = info.strCurrentFile;
            m_otherSinceError = false;
            return;
        }
        m_otherSinceError = true;
        if (!m_drawLine) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        // The first report after a clear is always drawn; later ones at most every 100 ms.
        if (m_drawn && now - m_lastDraw < std::chrono::milliseconds(100)) {
            return;  // a terminal over ssh should not be the bottleneck
        }
        m_lastDraw = now;
        m_drawn = true;
        const std::string line = ProgressLine(info, m_terminal.columns);
        // "\r" returns to the start of the line and "\x1b[K" erases what is left of it, so a
        // shorter line leaves no tail from the longer one before.
        std::fprintf(m_terminal.err, "\r%s\x1b[K", line.c_str());
        std::fflush(m_terminal.err);
    }

    void ClearLine() {
        if (m_drawn) {
            std::fputs("\r\x1b[K", m_terminal.err);
            m_drawn = false;
        }
    }

    const CProgressInfo& Last() const { return m_last; }
    int ScanErrors() const { return m_scanErrors; }

private:
    const Terminal& m_terminal;
    bool m_drawLine;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_lastDraw;
    CProgressInfo m_last;
    int m_scanErrors = 0;
    std::string m_lastError;
    // Starts true, so the first error is printed even if its text matches the empty m_lastError.
    bool m_otherSinceError = true;
};

// Takes the worker's messages until its done message; returns the count it carries.
std::intptr_t WaitForDone(QueuePort& port, ProgressView& view) {
    // Each progress message carries a heap CProgressInfo in wParam; the unique_ptr frees it after
    // Show. Messages of any other kind are dropped, and the done message's lParam is the count
    // returned.
    for (;;) {
        const Message message = port.Take();
        if (message.message == WM_FINDER_PROGRESS) {
            std::unique_ptr<CProgressInfo> info(reinterpret_cast<CProgressInfo*>(message.wParam));
            view.Show(*info);
        } else if (message.message == WM_FINDER_DONE) {
            view.ClearLine();
            return message.lParam;
        }
    }
}

// False on a short write or a failed flush, such as a closed pipe or a full disk.
bool WriteAll(std::FILE* file, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

// Names every file the action left where it was, with the reason, and sums
// them up in one line.
void ReportLeftInPlace(const Terminal& terminal, const std::vector<LeftInPlace>& left, int marked) {
    if (left.empty()) {
        return;
    }
    for (const LeftInPlace& item : left) {
        // Stopped files are not named one by one; they only count towards the closing line.
        if (item.reason != LeftReason::Stopped) {
            std::fprintf(terminal.err, "mollwick-cli: left in place: %s: %s\n",
                         item.record->FullPath().c_str(),
                         DescribeReason(item.reason, item.error).c_str());
        }
    }
    std::fprintf(terminal.err, "mollwick-cli: %zu of %d files were left in place (%s)\n",
                 left.size(), marked, SummariseLeftInPlace(left).c_str());
}

// Reads up to the newline or EOF, dropping whitespace and lowering case: " Y es" becomes "yes" and
// counts as yes, while EOF with nothing typed gives "" and counts as no.
bool AnswerIsYes(std::FILE* in) {
    std::string answer;
    for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {
        if (!std::isspace(c)) {
            answer += static_cast<char>(std::tolower(c));
        }
    }
    return answer == "y" || answer == "yes";
}

// Clears the signal handler's view of the stop flag before the worker goes.
struct StopFlagReset {
    // Declared after the worker in Run, so it is destroyed first, and the handler can never reach
    // a flag whose worker is gone.
    ~StopFlagReset() { g_stopFlag.store(nullptr); }
};

// What each action is called in the texts of a run.
struct ActionWords {
    std::uintptr_t operation;
    const char* wouldVerb;  // "Would delete: PATH"
    const char* done;       // "N files would be ..."
    const char* question;   // the question, before "(N files"
    const char* nothing;    // "Nothing was ..."
    const char* countLabel;
};

// None gets the delete words only as a fallback: Run calls RunAction only when the action is not
// None.
ActionWords WordsFor(Action action) {
    switch (action) {
        case Action::Move:
            return {FINDER_OP_MOVE, "move",
                    "moved to ",    "Do you want to move the selected to folder?",
                    "moved",        "Moved/Deleted files"};
        case Action::Trash:
            return {FINDER_OP_TRASH,      "trash",
                    "moved to the trash", "Do you want to move the selected to the trash?",
                    "moved to the trash", "Moved/Deleted files"};
        case Action::Link:
            return {FINDER_OP_LINK,
                    "link",
                    "replaced by hard links to the kept copies",
                    "Do you want to replace the selected by hard links to the kept copies?",
                    "replaced",
                    "Replaced files"};
        case Action::Reflink:
            return {FINDER_OP_REFLINK,
                    "clone",
                    "replaced by clones of the kept copies",
                    "Do you want to replace the selected by clones of the kept copies?",
                    "replaced",
                    "Replaced files"};
        case Action::Delete:
        case Action::None:
            break;
    }
    return {FINDER_OP_DELETE, "delete",
            "deleted",        "Do you want to delete the selected?",
            "deleted",        "Moved/Deleted files"};
}

// Each group as the action would leave it: what stays, and why, and what goes.
void PrintDryRun(const Terminal& terminal, const CResultMap& results, const ActionWords& words) {
    for (const auto& [key, group] : results) {
        if (!group->IsDuplicateGroup()) {
            continue;
        }
        const std::vector<Stays> reasons = StayReasons(*group);
        const auto line = [&](const CFileRecord& record, Stays stays) {
            const std::string path = record.FullPath();
            if (record.bSelected) {
                std::fprintf(terminal.err, "Would %s: %s\n", words.wouldVerb, path.c_str());
                return;
            }
            // A file that stays but is neither protected nor a name of the kept file is the kept
            // copy itself, which gets no note.
            const char* why = stays == Stays::Protected ? " (protected)"
                              : stays == Stays::SameFileAsKept
                                  ? " (the kept file under another name)"
                                  : "";
            std::fprintf(terminal.err, "Would keep: %s%s\n", path.c_str(), why);
        };
        // The kept copy first, then the others in the order found.
        const auto each = [&](bool kept) {
            // Index 0 is pFirst and index i is others[i - 1], the order StayReasons returns its
            // reasons in. Two passes put the kept copy first.
            for (std::size_t i = 0; i <= group->others.size(); ++i) {
                const CFileRecord& record = i == 0 ? *group->pFirst : *group->others[i - 1];
                if ((reasons[i] == Stays::Kept) == kept) {
                    line(record, reasons[i]);
                }
            }
        };
        each(true);
        each(false);
    }
}

// A dry run is handled before the zero check, so it prints "0 files would be ..." rather than the
// count line. Otherwise nothing marked ends the run before any question is asked.
int RunAction(const Options& options, const Terminal& terminal, CResultMap& results,
              const PlanSummary& plan, CFinderThread* worker, QueuePort& port, ProgressView& view) {
    const ActionWords words = WordsFor(options.action);
    const int marked = plan.marked;
    // For Move the destination is appended: "moved to " plus destFolder.
    const std::string done =
        words.done + (options.action == Action::Move ? options.destFolder : std::string());
    if (options.dryRun) {
        PrintDryRun(terminal, results, words);
        std::fprintf(terminal.err, "Dry run: %d files would be %s; nothing was touched.\n", marked,
                     done.c_str());
        return kExitDone;
    }
    if (marked == 0) {
        std::fprintf(terminal.err, "%s: 0\n", words.countLabel);
        return kExitDone;
    }
    if (!options.yes) {
        if (options.action == Action::Move) {
            std::fprintf(terminal.err, "%s (%d files to %s) [y/N] ", words.question, marked,
                         options.destFolder.c_str());
        } else {
            std::fprintf(terminal.err, "%s (%d files) [y/N] ", words.question, marked);
        }
        std::fflush(terminal.err);
        if (!AnswerIsYes(terminal.in)) {
            std::fprintf(terminal.err, "Nothing was %s.\n", words.nothing);
            return kExitDone;
        }
    }

    // The worker reads the destination and the results when it handles the action message, so both
    // are set before posting it.
    worker->m_strDestPath = options.action == Action::Move ? options.destFolder : std::string();
    worker->m_pResults = &results;
    g_interrupted = 0;
    // No SA_RESETHAND here, so every Ctrl-C only raises the stop flag, which still points at the
    // worker's m_bStop registered in Run.
    SetInterruptMode(InterruptMode::StopAction);
    worker->PostThreadMessage(WM_FINDER_ACTION, words.operation);
    const std::intptr_t handled = WaitForDone(port, view);
    SetInterruptMode(InterruptMode::Default);

    std::fprintf(terminal.err, "%s: %ld\n", words.countLabel, static_cast<long>(handled));
    ReportLeftInPlace(terminal, worker->m_leftInPlace, marked);
    // The hint is printed at most once, on the first failure with one of these error numbers.
    if (options.action == Action::Reflink) {
        for (const LeftInPlace& item : worker->m_leftInPlace) {
            if (item.reason == LeftReason::Failed &&
                (item.error == EOPNOTSUPP || item.error == EINVAL || item.error == ENOTTY ||
                 item.error == EXDEV)) {
                std::fputs(
                    "mollwick-cli: --reflink needs a file system that can clone files (such as "
                    "Btrfs or XFS), with the kept copy on the same one\n",
                    terminal.err);
                break;
            }
        }
    }
    // An interrupted action gives 130 even if files were also left in place.
    if (g_interrupted != 0) {
        return kExitInterrupted;
    }
    return worker->m_leftInPlace.empty() ? kExitDone : kExitIncomplete;
}

// The protected folders as the search knows them: by identity, and by their
// names with every link resolved. Empty text, or the refusal.
std::string ResolveProtected(const Options& options, mollwick::SearchFilters& filters) {
    // The first folder that fails ends the loop with its refusal. stat follows links, so a link to
    // a directory is accepted and its target's identity is recorded.
    for (const std::string& folder : options.protect) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return OnOneLine(folder) + ": the protected folder does not exist";
        }
        // With a null buffer realpath allocates the result, which must go back through free. When
        // it fails, the folder is still known by device and inode, with an empty name.
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr),
                                                             &std::free);
        filters.protectedFolders.push_back(mollwick::ProtectedFolder{
            st.st_dev, st.st_ino, resolved ? std::string(resolved.get()) : std::string()});
    }
    return {};
}

}  // namespace

// Close hands back the messages never taken; only progress messages own a heap record that needs
// freeing.
QueuePort::~QueuePort() {
    for (const Message& message : m_queue.Close()) {
        if (message.message == WM_FINDER_PROGRESS) {
            delete reinterpret_cast<CProgressInfo*>(message.wParam);
        }
    }
}

bool QueuePort::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    // A progress report wakes nobody: it is taken at the next look of Take,
    // and until then the worker posts no routine report after it. Waking the
    // terminal for every fifth file would cost more than the search itself.
    return m_queue.Post(Message{message, wParam, lParam}, message == WM_FINDER_PROGRESS
                                                              ? MessageQueue::Wake::Nobody
                                                              : MessageQueue::Wake::Taker);
}

bool QueuePort::IsWaiting(std::uint32_t message) const {
    return m_queue.Contains(message);
}

// Waits at most 50 ms per look, which is how a progress report posted without a wake-up is picked
// up soon anyway.
Message QueuePort::Take() {
    return m_queue.Take(std::chrono::milliseconds(50));
}

// A failed ioctl or a reported width of zero, as when stderr is a file or a pipe, both give 80.
std::size_t TerminalColumns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

int Run(const Options& options, const Terminal& terminal, CResultMap& results) {
    if (const std::string refusal = CheckBeforeRun(options, terminal.inIsTerminal);
        !refusal.empty()) {
        std::fprintf(terminal.err, "mollwick-cli: %s\n", refusal.c_str());
        return kExitUsage;
    }

    // Declared before the worker, so it outlives it, as the results do.
    QueuePort port;
    // Declared after the port, so the worker is destroyed before the queue it posts into.
    mollwick::WorkerGuard worker;
    const StopFlagReset stopFlagReset;  // goes first, before the worker
    if (!worker) {
        std::fputs("mollwick-cli: An error occurred while starting up finder main thread.\n",
                   terminal.err);
        return kExitUsage;
    }

    mollwick::SearchFilters filters;
    filters.minSize = options.minSize;
    filters.maxSize = options.maxSize;
    filters.excludes = options.excludes;
    filters.oneFileSystem = options.oneFileSystem;
    if (const std::string refusal = ResolveProtected(options, filters); !refusal.empty()) {
        std::fprintf(terminal.err, "mollwick-cli: %s\n", refusal.c_str());
        return kExitUsage;
    }

    mollwick::SearchRequest request;
    request.folders = options.folders;
    request.extensions = options.extensions;
    request.compareMode = options.compareMode;
    request.subfolders = options.recursive;
    request.hidden = options.hidden;
    request.followLinks = options.followLinks;
    request.readEveryFile = options.readEveryFile;
    request.reportUnreadable = true;
    request.filters = std::move(filters);
    // Empty text turns the cache off; otherwise the given file, or the default path when none was
    // given.
    request.digestCache = options.noCache             ? std::string()
                          : options.cacheFile.empty() ? mollwick::DigestCache::DefaultPath()
                                                      : options.cacheFile;
    mollwick::WriteSearchRequest(*worker.Get(), request, results, port);

    // Without the line, scan errors are still printed; only the drawing is skipped.
    ProgressView view(terminal, terminal.errIsTerminal && !options.quiet);
    mollwick::EndCleanlyOnTermination();
    g_interrupted = 0;
    // Registered before the handler is installed, so the first Ctrl-C already reaches the worker.
    g_stopFlag.store(&worker->m_bStop);
    SetInterruptMode(InterruptMode::StopSearch);
    worker->PostThreadMessage(WM_FINDER_SEARCH);
    WaitForDone(port, view);
    SetInterruptMode(InterruptMode::Default);
    // Read after the default handling is back, so no later signal can change it.
    const bool interrupted = g_interrupted != 0;
    if (!worker->m_strCacheNotice.empty()) {
        std::fprintf(terminal.err, "mollwick-cli: %s\n", worker->m_strCacheNotice.c_str());
    }
    // An error number of 0 stands for a file whose length changed while it was read, not a system
    // error.
    for (const mollwick::UnreadableFile& file : worker->m_unreadable) {
        std::fprintf(terminal.err, "mollwick-cli: could not read %s: %s\n",
                     OnOneLine(file.path).c_str(),
                     file.error == 0 ? "its length changed while it was read"
                                     : DescribeReason(LeftReason::Failed, file.error).c_str());
    }
    // Planned even after an interrupted search, so the groups found so far are written with their
    // keep and protected marks.
    const PlanSummary plan = PlanGroups(results, options);

    // The groups found, also those of a search cut short.
    bool written = true;
    switch (options.output) {
        case OutputFormat::Paths:
            // With print0 each path and each group end with a NUL instead of a line break.
            written = WritePathList(results, options.print0 ? '\0' : '\n',
                                    [&terminal](std::string_view text) {
                                        return std::fwrite(text.data(), 1, text.size(),
                                                           terminal.out) == text.size();
                                    }) &&
                      std::fflush(terminal.out) == 0;
            break;
        case OutputFormat::Json:
            // The file totals come from the worker's last progress report, and the reclaimable
            // bytes from the plan.
            written = WriteAll(
                terminal.out,
                FormatJson(results, SearchSummary{options.compareMode, view.Last().nTotalFiles,
                                                  view.Last().nDuplicates, plan.reclaimable}));
            break;
        case OutputFormat::Export:
            if (const ExportOutcome outcome = WriteExportFile(options.exportPath, results);
                !outcome.succeeded) {
                std::fprintf(terminal.err,
                             "mollwick-cli: %s: the export could not be written: %s\n",
                             options.exportPath.c_str(), std::strerror(outcome.error));
                written = false;
            }
            break;
    }
    // A failed export has already named its file and reason above.
    if (!written && options.output != OutputFormat::Export) {
        std::fputs("mollwick-cli: the output could not be written\n", terminal.err);
    }
    if (!options.quiet) {
        std::fprintf(terminal.err, "%s\n",
                     SummaryLine(plan.groups, plan.duplicateFiles, plan.reclaimable).c_str());
    }
    // An interrupted search writes what it found but never acts on it.
    if (interrupted) {
        return kExitInterrupted;
    }

    int status = written && view.ScanErrors() == 0 && worker->m_unreadable.empty()
                     ? kExitDone
                     : kExitIncomplete;
    // Checked before the action, so nothing is deleted, moved or replaced unless the list it was
    // based on was written out.
    if (options.action != Action::None && !written) {
        // What was found is on no record: nothing is acted on on its word.
        std::fprintf(terminal.err,
                     "mollwick-cli: nothing was %s, since the %s could not be written\n",
                     WordsFor(options.action).nothing,
                     options.output == OutputFormat::Export ? "export" : "output");
        return kExitIncomplete;
    }
    if (options.action != Action::None) {
        const int acted = RunAction(options, terminal, results, plan, worker.Get(), port, view);
        // A finished action keeps the search's status, so incomplete scans still give 2; any other
        // outcome of the action replaces it.
        if (acted != kExitDone) {
            status = acted;
        }
    }
    return status;
}

}  // namespace mollwick::cli
