// Benchmark group `window` (run by bench/window.py): what the main window costs
// on top of the engine.
//
//   window_bench fill  --groups=N   fill the list with N groups of two and draw
//                                   the first screen: time and peak memory
//   window_bench floor --groups=N   walk the same results and make the same row
//                                   texts without a widget: time
//   window_bench search --tree=DIR [--repeat=N]
//                                   a by-name search of DIR through the window
//                                   (with a 10 ms timer ticking on its thread)
//                                   and through the worker alone
//
// Each prints "name value" lines on stdout for bench/window.py to read.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <QCheckBox>
#include <QRadioButton>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FinderThread.h"
#include "engine/ResultModel.h"
#include "engine/SearchRequest.h"
#include "engine/WorkerGuard.h"
#include "platform/MessagePort.h"
#include "platform/MessageThread.h"
#include "ui/TessarinDlg.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The process's peak resident memory so far, in bytes.
long long PeakBytes() {
    // VmHWM is the peak resident set, given in kB. The number after the label is parsed and scaled
    // to bytes, and 0 is returned when the line is absent.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atoll(line.c_str() + 6) * 1024;
        }
    }
    return 0;
}

// Looks only from argv[2] on, past the program name and the mode. The first "--name=" match wins
// and the text after "=" is returned; otherwise fallback is returned.
std::string Option(int argc, char** argv, std::string_view name, std::string fallback) {
    const std::string prefix = "--" + std::string(name) + "=";
    for (int i = 2; i < argc; ++i) {
        if (std::string_view(argv[i]).starts_with(prefix)) {
            return argv[i] + prefix.size();
        }
    }
    return fallback;
}

// Advances state by a fixed step and scrambles the result, so the same seed always gives the same
// sequence.
std::uint64_t SplitMix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The size goes into both nSize and identity.size, and every record carries the same modification
// text.
std::unique_ptr<CFileRecord> Record(const std::string& folder, const std::string& name,
                                    std::uint32_t size) {
    auto record = std::make_unique<CFileRecord>();
    record->strName = name;
    record->strFolder = folder;
    record->strModified = "2023/05/06 07:08:09";
    record->nSize = size;
    record->identity.size = size;
    return record;
}

// groups groups of two files each, with random keys, as a content search of a
// photo collection and its backup would leave them.
void MakeResults(CResultMap& results, int groups) {
    // A fixed seed, so every run builds the same keys and sizes.
    std::uint64_t state = 42;
    char name[32];
    char folder[64];
    for (int i = 0; i < groups; ++i) {
        std::uint8_t digest[20];
        // Three draws fill the 20 bytes: 8 bytes, 8 bytes, then the first 4 bytes of the last
        // draw.
        for (int part = 0; part < 20; part += 8) {
            const std::uint64_t bits = SplitMix(state);
            std::copy_n(reinterpret_cast<const std::uint8_t*>(&bits), std::min(8, 20 - part),
                        digest + part);
        }
        std::snprintf(name, sizeof name, "IMG_%07d.jpg", i);
        // Sizes lie below 8 MiB.
        const auto size = static_cast<std::uint32_t>(SplitMix(state) % (8u << 20));
        auto group = std::make_unique<CDuplicateGroup>();
        // Each run of 500 groups shares an album folder; groups 0 to 499 go to album_0000. The two
        // copies of a group share a name and differ only in folder.
        std::snprintf(folder, sizeof folder, "/home/user/Pictures/2023/album_%04d/", i / 500);
        group->pFirst = Record(folder, name, size);
        std::snprintf(folder, sizeof folder, "/home/user/Backup/Pictures/album_%04d/", i / 500);
        group->others.push_back(Record(folder, name, size));
        // The random 20-byte digest is the group's key.
        results.emplace(mollwick::Digest::FromBytes(digest), std::move(group));
    }
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    // Counts the Paint events and passes every event on, so painting itself is unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The rounds of processEvents let the events from showing the dialog run before anything is
// measured.
void ShowAndSettle(CTessarinDlg& dlg) {
    dlg.show();
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
}

int RunFill(int argc, char** argv) {
    const int groups = std::stoi(Option(argc, argv, "groups", "500000"));
    CTessarinDlg dlg;
    ShowAndSettle(dlg);
    // VmHWM only grows, so these differences measure growth of the peak, not exact allocations.
    // results_bytes is how much filling the map raised the peak.
    const long long before = PeakBytes();
    MakeResults(*dlg.m_results, groups);
    const long long withResults = PeakBytes();

    PaintCounter counter;
    dlg.m_listResults->viewport()->installEventFilter(&counter);
    const Clock::time_point start = Clock::now();
    dlg.FillResultList();
    // The way it happens for a user: the layout and the paint come from the
    // event loop once the list has been reset.
    while (counter.paints == 0) {
        // The timing runs up to the first paint of the list's viewport, not just to the end of
        // FillResultList.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    const double seconds = Seconds(Clock::now() - start);
    const long long after = PeakBytes();

    std::printf("rows %d\n", dlg.m_listResults->model()->rowCount());
    std::printf("fill_s %.6f\n", seconds);
    std::printf("results_bytes %lld\n", withResults - before);
    std::printf("fill_bytes %lld\n", after - withResults);
    return 0;
}

// The same texts the list shows, made for every row.
int RunFloor(int argc, char** argv) {
    // Needs no QApplication, because main runs this mode before creating one.
    const int groups = std::stoi(Option(argc, argv, "groups", "500000"));
    CResultMap results;
    MakeResults(results, groups);
    const Clock::time_point start = Clock::now();
    std::size_t characters = 0;
    std::size_t rows = 0;
    const auto info = [](const CFileRecord& record, bool first) {
        const QString format = first ? QStringLiteral("Last modif.: %1, size: %2 bytes")
                                     : QStringLiteral("Last modif. :%1, size: %2 bytes");
        return format.arg(QString::fromUtf8(record.strModified))
            .arg(static_cast<qulonglong>(record.nSize));
    };
    // Groups with no other copy or no first file add nothing.
    for (const auto& [key, group] : results) {
        if (group == nullptr || group->others.empty() || group->pFirst == nullptr) {
            continue;
        }
        const CFileRecord& first = *group->pFirst;
        characters += QFile::decodeName(first.strName.c_str()).size();
        characters += (QStringLiteral("SHA1: ") + QString::fromLatin1(key.Text().c_str())).size();
        characters += QFile::decodeName(first.FullPath().c_str()).size();
        characters += info(first, true).size();
        // Counts two rows for a group's first file and one row for each other copy.
        rows += 2;
        for (const auto& other : group->others) {
            characters += QFile::decodeName(other->FullPath().c_str()).size();
            characters += info(*other, false).size();
            ++rows;
        }
    }
    const double seconds = Seconds(Clock::now() - start);
    std::printf("rows %zu\n", rows);
    std::printf("characters %zu\n", characters);
    std::printf("floor_s %.6f\n", seconds);
    return 0;
}

// The worker's port when nobody shows anything: every message is taken at once.
class BarePort : public mollwick::MessagePort {
public:
    bool Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t /*lParam*/) override {
        if (message == WM_FINDER_PROGRESS) {
            // The unique_ptr frees the progress info that the message carries.
            std::unique_ptr<CProgressInfo> info(reinterpret_cast<CProgressInfo*>(wParam));
            return true;
        }
        // Only WM_FINDER_DONE ends a wait; other messages are dropped.
        if (message == WM_FINDER_DONE) {
            const std::lock_guard lock(m_mutex);
            m_bDone = true;
            m_done.notify_all();
        }
        return true;
    }
    bool IsWaiting(std::uint32_t /*message*/) const override { return false; }

    void WaitForDone() {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_bDone; });
        // Reset so that a later wait needs a new done message.
        m_bDone = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDone = false;
};

double SearchWithEngine(const std::string& tree, std::size_t& groups) {
    BarePort port;
    CResultMap results;
    mollwick::WorkerGuard worker;
    if (!worker) {
        std::fprintf(stderr, "the worker did not start\n");
        std::exit(1);
    }
    // A by-name search of tree with hidden files and subfolders, the same options the window run
    // sets.
    mollwick::SearchRequest request{{tree}};
    request.compareMode = COMPARE_BY_NAME;
    request.hidden = true;
    request.subfolders = true;
    mollwick::WriteSearchRequest(*worker, request, results, port);
    // Only the search is timed, from posting it to its done message. Starting the worker and
    // writing the request are not timed.
    const Clock::time_point start = Clock::now();
    worker->PostThreadMessage(WM_FINDER_SEARCH);
    port.WaitForDone();
    const double seconds = Seconds(Clock::now() - start);
    worker.Quit();
    // The group count is printed beside the window run's row count.
    groups = results.size();
    return seconds;
}

// The figures of one window search, read after its event loop ends.
struct WindowRun {
    double seconds = 0;
    double longestGapMs = 0;           // up to the first tick after the list was filled
    double longestGapSearchingMs = 0;  // while the worker ran
    int ticks = 0;
    int rows = 0;
};

// Sets the dialog up for the same by-name search a user would choose. It then runs its own event
// loop until the first timer tick after JobEnded.
WindowRun SearchWithWindow(const std::string& tree) {
    WindowRun run;
    CTessarinDlg dlg;
    ShowAndSettle(dlg);
    dlg.AddSourceFolder(QFile::decodeName(tree.c_str()));
    dlg.m_chkSubfolders->setChecked(true);
    dlg.m_chkHidden->setChecked(true);
    dlg.m_radioByName->setChecked(true);

    QEventLoop loop;
    bool ended = false;
    Clock::time_point start;
    // The window time runs from the first tick, which starts the search, to this signal.
    QObject::connect(&dlg, &CTessarinDlg::JobEnded, &loop, [&] {
        ended = true;
        run.seconds = Seconds(Clock::now() - start);
    });
    // A precise 10 ms timer on the window's thread. A gap well above 10 ms means that thread's
    // event loop was held up.
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    Clock::time_point lastTick;
    bool started = false;
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        const Clock::time_point now = Clock::now();
        if (!started) {
            // The first tick starts the search; from here on every gap counts,
            // up to the first tick after the list has been filled.
            started = true;
            start = now;
            dlg.OnStart();
        } else {
            // lastTick is taken at the end of each handler, so a gap leaves out the handler's own
            // work, OnStart included.
            const double gap = std::chrono::duration<double, std::milli>(now - lastTick).count();
            run.longestGapMs = std::max(run.longestGapMs, gap);
            if (!ended) {
                run.longestGapSearchingMs = std::max(run.longestGapSearchingMs, gap);
            }
            ++run.ticks;
            // The tick that first sees the job ended still counts toward longestGapMs; then the
            // loop stops.
            if (ended) {
                loop.quit();
            }
        }
        lastTick = Clock::now();
    });
    ticker.start();
    loop.exec();
    run.rows = dlg.m_listResults->model()->rowCount();
    return run;
}

// Runs the engine search and then the window search `repeat` times (3 by default), printing a
// block of lines per round. A missing --tree returns 2.
int RunSearch(int argc, char** argv) {
    const std::string tree = Option(argc, argv, "tree", "");
    const int repeat = std::stoi(Option(argc, argv, "repeat", "3"));
    if (tree.empty()) {
        std::fprintf(stderr, "search needs --tree=DIR\n");
        return 2;
    }
    for (int i = 0; i < repeat; ++i) {
        std::size_t groups = 0;
        const double engine = SearchWithEngine(tree, groups);
        const WindowRun window = SearchWithWindow(tree);
        std::printf("engine_s %.6f\n", engine);
        std::printf("window_s %.6f\n", window.seconds);
        std::printf("gap_ms %.3f\n", window.longestGapMs);
        std::printf("gap_searching_ms %.3f\n", window.longestGapSearchingMs);
        std::printf("ticks %d\n", window.ticks);
        std::printf("groups %zu\n", groups);
        std::printf("rows %d\n", window.rows);
        // Flushed each round so that a reader on a pipe sees each block as soon as it ends.
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

// With no mode, prints usage and returns 2; an unknown mode also returns 2, after Qt has started.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_bench fill|floor|search [--groups=N] [--tree=DIR]\n");
        return 2;
    }
    const std::string_view mode = argv[1];
    if (mode == "floor") {
        return RunFloor(argc, argv);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QT_QPA_PLATFORM is set to offscreen just above, before the QApplication exists, so the
    // window needs no display.
    QApplication app(argc, argv);
    if (mode == "fill") {
        return RunFill(argc, argv);
    }
    if (mode == "search") {
        return RunSearch(argc, argv);
    }
    std::fprintf(stderr, "unknown mode: %s\n", argv[1]);
    return 2;
}
