#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <set>

#include "ScriptedServices.h"
#include "engine/FinderThread.h"
#include "resources/DialogTemplates.h"
#include "support/WorkerHarness.h"
#include "ui/AboutDlg.h"
#include "ui/ResultListModel.h"
#include "ui/StartArguments.h"
#include "ui/TessarinDlg.h"

using mollwick::test::TempFolder;

namespace {

// 2021-03-04 05:06:07 UTC; the tests run with TZ=UTC.
constexpr time_t kFileTime = 1614834367;
const QString kFileTimeText = QStringLiteral("2021/03/04 05:06:07");
// SHA-1 of "abc" and of "xyz".
const QString kAbcKey = QStringLiteral("A9993E364706816ABA3E25717850C26C9CD0D89D");
const QString kXyzKey = QStringLiteral("66B27417D37E024C46526C2F6D358A754FC552F3");

std::string WriteDated(const TempFolder& tree, const std::string& relative,
                       const std::string& content) {
    const std::string path = tree.Write(relative, content);
    const timespec times[2] = {{kFileTime, 0}, {kFileTime, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
}

// A file of the given size that takes no room on disk: reading it still costs
// the time of reading and hashing every byte.
void WriteSparse(const std::string& path, off_t size) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::ftruncate(fd, size), 0);
    ::close(fd);
}

QString Q(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

QString ControlText(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text();
    }
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        return line->text();
    }
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
        return edit->toPlainText();
    }
    return QString();
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        qputenv(name, QByteArray::fromStdString(value));
    }
    ~ScopedEnv() {
        if (m_had) {
            qputenv(m_name, m_old);
        } else {
            qunsetenv(m_name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

}  // namespace

class TessarinDlgTest : public QObject {
    Q_OBJECT

    mollwick::ScriptedServices* m_services = nullptr;
    std::unique_ptr<CTessarinDlg> m_dlg;
    std::unique_ptr<TempFolder> m_tree;

    QStringList Rows() const {
        QStringList rows;
        const QAbstractItemModel* model = m_dlg->m_listResults->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column) {
                cells << model->index(row, column).data().toString();
            }
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    void AddFolders(const QStringList& folders) {
        for (const QString& folder : folders) {
            m_services->folders.push_back(folder);
            qobject_cast<QPushButton*>(m_dlg->m_controls.value(kIdAddSource))->click();
        }
    }

    // Adds the folders, starts, and waits for the end of the search.
    bool Search(const QStringList& folders, bool byContent = true) {
        AddFolders(folders);
        (byContent ? static_cast<QAbstractButton*>(m_dlg->m_radioByContent) : m_dlg->m_radioByName)
            ->click();
        QSignalSpy ended(m_dlg.get(), &CTessarinDlg::JobEnded);
        m_dlg->m_btnStart->click();
        return QTest::qWaitFor([&] { return !ended.isEmpty(); }, 60000);
    }

    void Choose(int command) {
        for (QAction* action : m_dlg->m_menuActions->actions()) {
            if (action->data().toInt() == command) {
                action->trigger();
                return;
            }
        }
        QFAIL("no such command in the actions menu");
    }

    void Check(int row, bool checked) {
        QAbstractItemModel* model = m_dlg->m_listResults->model();
        QVERIFY(model->setData(model->index(row, 0), checked ? Qt::Checked : Qt::Unchecked,
                               Qt::CheckStateRole));
    }

    QList<bool> Checks() const {
        QList<bool> checks;
        for (int row = 0; row < m_dlg->m_model->rowCount(); ++row) {
            checks << m_dlg->m_model->IsChecked(row);
        }
        return checks;
    }

    // Three copies of "abc" (one per folder, so their order is the folders')
    // and two of "xyz".
    QStringList MakeGroups() {
        WriteDated(*m_tree, "f1/x.txt", "abc");
        WriteDated(*m_tree, "f2/x.txt", "abc");
        WriteDated(*m_tree, "f3/x.txt", "abc");
        WriteDated(*m_tree, "f1/y.txt", "xyz");
        WriteDated(*m_tree, "f2/z.txt", "xyz");
        WriteDated(*m_tree, "f3/lone.txt", "lone");
        return {Q(m_tree->Path("f1")), Q(m_tree->Path("f2")), Q(m_tree->Path("f3"))};
    }

private Q_SLOTS:
    void init() {
        m_tree = std::make_unique<TempFolder>();
        auto services = std::make_unique<mollwick::ScriptedServices>();
        m_services = services.get();
        m_dlg = std::make_unique<CTessarinDlg>(std::move(services));
        // "program" stands for the executable's folder.
        m_dlg->m_strProgramFolder = m_tree->MakeFolder("program") + "/";
        m_dlg->m_strDocumentsFolder = m_tree->MakeFolder("documents");
    }

    void cleanup() {
        QVERIFY2(!m_services->unexpected, "the window asked a question nobody scripted");
        m_dlg.reset();
        m_tree.reset();
    }

    void setUpGivesTheInitialStates() {
        struct Expected {
            int id;
            const char* text;
            bool enabled;
            int checked;  // -1: not a check box or radio button
        };
        const Expected table[] = {
            {kIdStart, "Start", true, -1},
            {kIdStop, "Stop", false, -1},
            {kIdCurrentFile, "", true, -1},
            {kIdTotalFiles, "", true, -1},
            {kIdDuplicates, "", true, -1},
            {kIdDestPath, "", true, -1},
            {kIdSources, "", true, -1},
            {kIdSubfolders, "Look in subfolders", true, 0},
            {kIdHidden, "Look hidden files", true, 0},
            {kIdExtensions, "*", true, -1},
            {kIdMovedDeleted, "", true, -1},
            {kIdByName, "By name", true, 1},
            {kIdByContent, "By content", true, 0},
            {kIdActions, "Actions on found", false, -1},
            {kIdSelectAll, "Select All(keep the first)", true, 0},
            {kIdAddSource, "Add\nsource path", true, -1},
            {kIdClearSources, "CANC", true, -1},
        };
        for (const Expected& row : table) {
            QWidget* control = m_dlg->m_controls.value(row.id);
            QVERIFY2(control != nullptr, qPrintable(QString::number(row.id)));
            const QByteArray what = QByteArray::number(row.id);
            QVERIFY2(ControlText(control) == QString::fromUtf8(row.text), what.constData());
            QVERIFY2(control->isEnabled() == row.enabled, what.constData());
            if (row.checked >= 0) {
                auto* button = qobject_cast<QAbstractButton*>(control);
                QVERIFY2(button->isChecked() == (row.checked == 1), what.constData());
            }
        }
        QCOMPARE(m_dlg->windowTitle(), QStringLiteral("Mollwick"));
        QCOMPARE(m_dlg->m_listResults->model()->rowCount(), 0);
        QVERIFY(m_dlg->m_strSourceList.empty());
        QVERIFY(m_dlg->m_pFinderThread != nullptr);
        QCOMPARE(m_dlg->m_nDesignCx, 580);
        QCOMPARE(m_dlg->m_nDesignCy, 350);
        QVERIFY(!m_dlg->m_bClassFonts);
        QVERIFY(m_dlg->windowState().testFlag(Qt::WindowMaximized));
        QVERIFY(m_services->messages.empty());
    }

    // Tab moves through the controls in template order.
    void tabOrderIsTemplateOrder() {
        QList<QWidget*> order;
        for (const ControlTemplate& control : FindDialogTemplate(kMainTemplateId)->controls) {
            order << m_dlg->m_controls.value(control.id);
        }
        const auto isControl = [&](QWidget* w) { return order.contains(w); };
        for (qsizetype i = 0; i + 1 < order.size(); ++i) {
            QWidget* next = order[i]->nextInFocusChain();
            while (!isControl(next)) {
                next = next->nextInFocusChain();
            }
            QCOMPARE(next, order[i + 1]);
        }
    }

    void workerThatCannotStartEndsTheWindow() {
        auto services = std::make_unique<mollwick::ScriptedServices>();
        mollwick::ScriptedServices* seen = services.get();
        CTessarinDlg dlg(std::move(services), [] { return static_cast<CFinderThread*>(nullptr); });
        QCOMPARE(dlg.exec(), 1);
        QCOMPARE(seen->messages.size(), std::size_t{1});
        QCOMPARE(seen->messages[0].text,
                 QStringLiteral("An error occurred while starting up finder main "
                                "thread.\nContact the developer!"));
        QCOMPARE(seen->messages[0].icon, mollwick::DialogServices::Icon::Error);
    }

    void columnsFromTheListWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("1200") << 1200 << QList<int>{200, 400, 400};
        QTest::newRow("1000") << 1000 << QList<int>{166, 333, 333};
    }
    void columnsFromTheListWidth() {
        QFETCH(int, width);
        QFETCH(QList<int>, expected);
        m_dlg->m_listResults->resize(width, 300);
        m_dlg->OnAfterResize(1.0, 1.0);
        QHeaderView* header = m_dlg->m_listResults->header();
        QCOMPARE(header->count(), 3);
        QCOMPARE(
            (QList<int>{header->sectionSize(0), header->sectionSize(1), header->sectionSize(2)}),
            expected);
    }

    // Shown maximized, the layout pass runs once and makes the columns from the
    // list's fitted width; leaving the maximized state puts it back, and the
    // size changes that come with that move no column.
    void shownMaximizedAndKeptSo() {
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
        QTRY_VERIFY(m_dlg->m_bResized);
        QVERIFY(m_dlg->isMaximized());
        QHeaderView* header = m_dlg->m_listResults->header();
        const int width = m_dlg->m_listResults->width();
        const QList<int> widths{width / 6, width / 3, width / 3};
        const auto sections = [&] {
            return QList<int>{header->sectionSize(0), header->sectionSize(1),
                              header->sectionSize(2)};
        };
        QCOMPARE(sections(), widths);
        const QRect fitted = m_dlg->m_listResults->geometry();

        m_dlg->setWindowState(Qt::WindowNoState);
        QTRY_VERIFY(m_dlg->isMaximized());
        m_dlg->setWindowState(Qt::WindowMinimized);
        m_dlg->setWindowState(Qt::WindowNoState);
        QTRY_VERIFY(m_dlg->isMaximized());
        QCOMPARE(header->count(), 3);
        QCOMPARE(sections(), widths);
        QCOMPARE(m_dlg->m_listResults->geometry(), fitted);
    }

    // Every control can be clicked where it is drawn: the widget found at its
    // centre is the control or a part of it, at the template's size and after
    // the layout pass. The frames, which overlap controls made before and
    // after them, take no click at all.
    void everyControlIsOnTopAtItsCentre() {
        const auto check = [&] {
            for (const ControlTemplate& control : FindDialogTemplate(kMainTemplateId)->controls) {
                QWidget* widget = m_dlg->m_controls.value(control.id);
                const QWidget* found = m_dlg->childAt(widget->geometry().center());
                const QByteArray what = QByteArray::number(control.id);
                if ((control.style & BS_TYPEMASK) == BS_GROUPBOX &&
                    QByteArray(control.className) == "Button") {
                    QVERIFY2(widget->testAttribute(Qt::WA_TransparentForMouseEvents),
                             what.constData());
                    QVERIFY2(found != widget, what.constData());
                    continue;
                }
                QVERIFY2(found == widget || widget->isAncestorOf(found), what.constData());
            }
        };
        check();
        if (QTest::currentTestFailed()) {
            return;
        }
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
        QTRY_VERIFY(m_dlg->m_bResized);
        check();
    }

    // Clicks sent to the window, as the display sends them, reach the
    // control drawn at the point: each check box and radio button toggles at
    // the centre of its rectangle (beyond its text too), the filter takes the
    // focus, and the corner icon opens the About box.
    void clicksThroughTheWindowReachTheControls() {
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
        QTRY_VERIFY(m_dlg->m_bResized);
        QWindow* window = m_dlg->windowHandle();
        const auto centre = [&](int id) {
            return m_dlg->m_controls.value(id)->geometry().center();
        };
        for (const int id : {kIdSubfolders, kIdHidden, kIdSelectAll, kIdByContent}) {
            auto* button = qobject_cast<QAbstractButton*>(m_dlg->m_controls.value(id));
            const QRect drawn = button->geometry();
            for (const QPoint& point :
                 {drawn.center(), QPoint(drawn.right() - 1, drawn.center().y())}) {
                const bool before = button->isChecked();
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, point);
                QVERIFY2(button->isChecked() != before,
                         qPrintable(
                             QStringLiteral("%1 at %2,%3").arg(id).arg(point.x()).arg(point.y())));
                if (id == kIdByContent) {
                    break;  // a radio button is not unchecked by a click
                }
            }
        }
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre(kIdExtensions));
        QTRY_COMPARE(QApplication::focusWidget(), m_dlg->m_editExtensions);

        bool aboutOpened = false;
        QTimer::singleShot(0, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            aboutOpened = qobject_cast<CAboutDlg*>(modal) != nullptr;
            if (modal != nullptr) {
                modal->close();
            }
        });
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre(kIdCornerIcon));
        QVERIFY(aboutOpened);
    }

    // The check box belongs to the row: Space toggles it whichever cell is
    // current, and touches no other row.
    void spaceTogglesTheCurrentRowInEveryColumn() {
        QVERIFY(Search(MakeGroups()));
        QTreeView* view = m_dlg->m_listResults;
        const QList<bool> none(m_dlg->m_model->rowCount(), false);
        QList<bool> second = none;
        second[2] = true;
        for (int column = 0; column < mollwick::ResultListModel::kColumnCount; ++column) {
            view->setCurrentIndex(m_dlg->m_model->index(2, column));
            QTest::keyClick(view, Qt::Key_Space);
            QVERIFY2(Checks() == second, qPrintable(QString::number(column)));
            QTest::keyClick(view, Qt::Key_Space);
            QVERIFY2(Checks() == none, qPrintable(QString::number(column)));
        }
    }

    void sourceListAndClear() {
        const QString photos = Q(m_tree->MakeFolder("Photos"));
        const QString music = Q(m_tree->MakeFolder("Music"));
        AddFolders({photos, QString(), music});  // the empty one: chooser cancelled
        QCOMPARE(m_dlg->m_strSourceList,
                 "\r\n" + m_tree->Path("Photos") + "\r\n" + m_tree->Path("Music"));
        QCOMPARE(m_dlg->m_editSources->toPlainText(),
                 QStringLiteral("\n") + photos + QStringLiteral("\n") + music);

        // A name with a line break would split into two folders: refused.
        const QString split = Q(m_tree->MakeFolder("photos\n2024"));
        AddFolders({split});
        QCOMPARE(m_dlg->m_strSourceList,
                 "\r\n" + m_tree->Path("Photos") + "\r\n" + m_tree->Path("Music"));
        QCOMPARE(m_services->messages.size(), std::size_t{1});
        QVERIFY(m_services->messages[0].text.contains(QStringLiteral("line break")));

        qobject_cast<QPushButton*>(m_dlg->m_controls.value(kIdClearSources))->click();
        QVERIFY(m_dlg->m_strSourceList.empty());
        QCOMPARE(m_dlg->m_editSources->toPlainText(), QString());
    }

    // "mollwick FOLDER..." and a desktop's "Open with": the folders go into
    // the source list as if chosen, as the file system's bytes, and no search
    // starts. What is not a folder is left out and said.
    void foldersFromTheCommandLineGoIntoTheSourceList() {
        for (const char* folder : {"Photos", "Music", "caf\xe9", "-dash"}) {
            m_tree->MakeFolder(folder);
        }
        m_tree->Write("notes.txt", "not a folder");
        const std::vector<std::string> args = {
            "Photos", "./Music/", m_tree->Path("caf\xe9") + "/.", "notes.txt", "absent",
            "--",     "-dash"};
        const mollwick::StartRequest request = mollwick::ParseStartArguments(args, m_tree->Path());
        QVERIFY(request.error.empty());
        const std::vector<std::string> expected = {m_tree->Path("Photos"), m_tree->Path("Music"),
                                                   m_tree->Path("caf\xe9"), m_tree->Path("-dash")};
        QVERIFY(request.folders == expected);
        QCOMPARE(request.notes.size(), std::size_t{2});

        for (const std::string& folder : request.folders) {
            m_dlg->AddSourceFolder(folder);
        }
        std::string list;
        for (const std::string& folder : expected) {
            list += "\r\n" + folder;
        }
        QCOMPARE(m_dlg->m_strSourceList, list);
        QCOMPARE(m_dlg->m_editSources->toPlainText().count(QLatin1Char('\n')), 4);
        QVERIFY(!m_dlg->IsBusy());
        QVERIFY(m_dlg->m_btnStart->isEnabled());
        QCOMPARE(m_dlg->m_editCurrentFile->text(), QString());
        QVERIFY(m_services->messages.empty());
    }

    void commandLineOptions() {
        struct Case {
            std::vector<std::string> args;
            bool help;
            bool version;
            bool error;
        };
        const Case cases[] = {
            {{"--help"}, true, false, false},
            {{"Photos", "-h"}, true, false, false},
            {{"--version"}, false, true, false},
            {{"-x", "--version"}, false, true, false},
            {{"-platform"}, false, false, true},
            {{"--", "--help"}, false, false, false},  // a folder named so; not there
        };
        for (const Case& c : cases) {
            const mollwick::StartRequest request =
                mollwick::ParseStartArguments(c.args, m_tree->Path());
            QCOMPARE(request.showHelp, c.help);
            QCOMPARE(request.showVersion, c.version);
            QCOMPARE(!request.error.empty(), c.error);
            QVERIFY(request.folders.empty());
        }
    }

    // The export's second place: the documents folder, or home without one.
    void documentsFolderOrElseHome() {
        const std::string home = m_tree->MakeFolder("home");
        const ScopedEnv homeVar("HOME", home);
        const ScopedEnv configVar("XDG_CONFIG_HOME", home + "/.config");
        QCOMPARE(CTessarinDlg::DocumentsFolder(), home);
        m_tree->MakeFolder("home/Documents");
        QCOMPARE(CTessarinDlg::DocumentsFolder(), home + "/Documents");
    }

    void extensionFilterIsNormalised_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("all");
        QTest::newRow("empty") << QString() << QStringLiteral("*") << QByteArray("*") << true;
        QTest::newRow(".jpg") << QStringLiteral(".jpg") << QStringLiteral(".jpg")
                              << QByteArray("jpg") << false;
        QTest::newRow(".*") << QStringLiteral(".*") << QStringLiteral(".*") << QByteArray("*")
                            << true;
        QTest::newRow("..jpg") << QStringLiteral("..jpg") << QStringLiteral("..jpg")
                               << QByteArray(".jpg") << false;
        QTest::newRow("jpg,png") << QStringLiteral("jpg,png") << QStringLiteral("jpg,png")
                                 << QByteArray("jpg,png") << false;
    }
    void extensionFilterIsNormalised() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QByteArray, sent);
        QFETCH(bool, all);
        m_dlg->m_editExtensions->setText(typed);
        QVERIFY(Search({Q(m_tree->MakeFolder("empty"))}));
        // The worker is idle again: its request fields can be read.
        QCOMPARE(m_dlg->m_editExtensions->text(), shown);
        QCOMPARE(QByteArray::fromStdString(m_dlg->m_pFinderThread->m_strExtensions), sent);
        QCOMPARE(m_dlg->m_pFinderThread->m_bAllExtensions, all);
    }

    void startIsRefusedWithoutASourceFolder() {
        const auto refused = [&] {
            m_services->messages.clear();
            m_dlg->m_btnStart->click();
            QCOMPARE(m_services->messages.size(), std::size_t{1});
            QCOMPARE(m_services->messages[0].text,
                     QStringLiteral("You must select a source path!"));
            QCOMPARE(m_services->messages[0].icon, mollwick::DialogServices::Icon::Exclamation);
            QVERIFY(!m_dlg->IsBusy());
        };
        refused();
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(Search(MakeGroups()));
        const QStringList rows = Rows();
        QCOMPARE(rows.size(), 7);
        // The search used the list up, though the field still shows it.
        QVERIFY(!m_dlg->m_editSources->toPlainText().isEmpty());
        refused();
        QCOMPARE(Rows(), rows);
    }

    void idleAndBusyEnableTheirControls() {
        struct Expected {
            int id;
            bool idle;
            bool busy;
        };
        // Controls that keep their state either way are listed as such.
        const Expected table[] = {
            {kIdStart, true, false},       {kIdStop, false, true},       {kIdHidden, true, false},
            {kIdSubfolders, true, false},  {kIdExtensions, true, false}, {kIdActions, true, false},
            {kIdByName, true, true},       {kIdByContent, true, true},   {kIdAddSource, true, true},
            {kIdClearSources, true, true}, {kIdSelectAll, true, true},   {kIdResults, true, true},
        };
        const auto compare = [&](bool busy) {
            for (const Expected& row : table) {
                QVERIFY2(
                    m_dlg->m_controls.value(row.id)->isEnabled() == (busy ? row.busy : row.idle),
                    qPrintable(QStringLiteral("%1 %2").arg(row.id).arg(busy)));
            }
        };
        AddFolders({Q(m_tree->MakeFolder("empty"))});
        QSignalSpy ended(m_dlg.get(), &CTessarinDlg::JobEnded);
        m_dlg->m_btnStart->click();
        compare(true);
        QTRY_COMPARE(ended.count(), 1);
        compare(false);
    }

    // A group of three gives a header and three file rows; a lone file gives
    // none; groups come in key order.
    void searchFillsTheListWithItsRows() {
        QVERIFY(Search(MakeGroups()));
        const QString f1 = Q(m_tree->Path("f1/"));
        const QString f2 = Q(m_tree->Path("f2/"));
        const QString f3 = Q(m_tree->Path("f3/"));
        const QString first =
            QStringLiteral("Last modif.: ") + kFileTimeText + QStringLiteral(", size: 3 bytes");
        const QString other =
            QStringLiteral("Last modif. :") + kFileTimeText + QStringLiteral(", size: 3 bytes");
        // "66B2..." sorts before "A999...".
        const QStringList expected = {
            QStringLiteral("y.txt|SHA1: ") + kXyzKey + QStringLiteral("|"),
            QStringLiteral("|") + f1 + QStringLiteral("y.txt|") + first,
            QStringLiteral("|") + f2 + QStringLiteral("z.txt|") + other,
            QStringLiteral("x.txt|SHA1: ") + kAbcKey + QStringLiteral("|"),
            QStringLiteral("|") + f1 + QStringLiteral("x.txt|") + first,
            QStringLiteral("|") + f2 + QStringLiteral("x.txt|") + other,
            QStringLiteral("|") + f3 + QStringLiteral("x.txt|") + other,
        };
        QCOMPARE(Rows(), expected);
        QCOMPARE(m_dlg->m_editCurrentFile->text(), QStringLiteral("The end"));
        QCOMPARE(m_dlg->m_editTotalFiles->text(), QStringLiteral("6"));
        QCOMPARE(m_dlg->m_editDuplicates->text(), QStringLiteral("3"));
        QVERIFY(m_dlg->m_strSourceList.empty());
        QVERIFY(m_dlg->m_btnActions->isEnabled());
    }

    // By name nothing is read, so two 3,000,000,000-byte files cost nothing;
    // the size is shown unsigned.
    void searchByNameShowsLargeSizesUnsigned() {
        WriteSparse(m_tree->Path("a/big.bin"), 3000000000);
        WriteSparse(m_tree->Path("b/big.bin"), 3000000000);
        QVERIFY(Search({Q(m_tree->Path("a")), Q(m_tree->Path("b"))}, false));
        const QStringList rows = Rows();
        QCOMPARE(rows.size(), 3);
        QVERIFY2(rows[1].endsWith(QStringLiteral(", size: 3000000000 bytes")), qPrintable(rows[1]));
    }

    // Stop while the worker hashes a large file: the window stays Busy until
    // the worker has left that file and says so, then lists what was found,
    // each group once; the file the stop cut short is not among it.
    void stopDuringALargeFile() {
        for (const char* name : {"1", "2", "3", "4", "5"}) {
            WriteDated(*m_tree, std::string("a/") + name, std::string(name) < "3" ? "p" : "q");
        }
        const std::string big = m_tree->Path("b/big.bin");
        WriteSparse(big, off_t{512} << 20);
        AddFolders({Q(m_tree->Path("a")), Q(m_tree->Path("b"))});
        m_dlg->m_radioByContent->click();
        // A file alone by its size is never read; make the worker read it.
        m_dlg->m_pFinderThread->m_bReadEveryFile = true;
        // The worker holds on at the large file until Stop has been clicked.
        std::promise<void> stopped;
        std::shared_future<void> stopClicked = stopped.get_future().share();
        m_dlg->m_pFinderThread->m_afterListingForTesting =
            [listed = 0, stopClicked](const std::string&) mutable {
                if (++listed == 6) {
                    stopClicked.wait();
                }
            };
        QSignalSpy ended(m_dlg.get(), &CTessarinDlg::JobEnded);
        m_dlg->m_btnStart->click();
        QTRY_COMPARE(m_dlg->m_editTotalFiles->text(), QStringLiteral("5"));
        m_dlg->m_btnStop->click();
        QVERIFY(m_dlg->IsBusy());
        stopped.set_value();

        bool leftBusyEarly = false;
        QVERIFY(QTest::qWaitFor(
            [&] {
                leftBusyEarly = leftBusyEarly || (ended.isEmpty() && !m_dlg->IsBusy());
                return !ended.isEmpty();
            },
            60000));
        QVERIFY(!leftBusyEarly);
        QCOMPARE(ended.count(), 1);
        QVERIFY(!m_dlg->IsBusy());
        // As if the stop had come just before the large file: not counted either.
        QCOMPARE(m_dlg->m_editTotalFiles->text(), QStringLiteral("5"));
        const QStringList rows = Rows();
        QCOMPARE(rows.size(), 2 + 5);  // "p" twice and "q" three times, each group once
        QCOMPARE(rows.filter(QStringLiteral("SHA1: ")).size(), 2);
        QVERIFY(rows.filter(QStringLiteral("big.bin")).isEmpty());
        QTest::qWait(0);
        QCOMPARE(ended.count(), 1);
    }

    // The corner icon opens the About box modally in the middle of a search;
    // behind the box the window goes on taking the worker's messages: the count
    // moves on, the search ends and the list fills while the box is still up.
    void aboutBoxDuringASearch() {
        for (const char* name : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}) {
            WriteDated(*m_tree, std::string("a/") + name, std::string(name) < "5" ? "p" : "q");
        }
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
        AddFolders({Q(m_tree->Path("a"))});
        m_dlg->m_radioByContent->click();
        // The worker reports every five files; it holds at the sixth until the
        // box is open, so whatever follows reaches the window behind the box.
        std::promise<void> boxOpen;
        std::shared_future<void> boxOpened = boxOpen.get_future().share();
        bool released = false;
        const auto release = [&] {
            if (!released) {
                released = true;
                boxOpen.set_value();
            }
        };
        m_dlg->m_pFinderThread->m_afterListingForTesting = [listed = 0,
                                                            boxOpened](const std::string&) mutable {
            if (++listed == 6) {
                boxOpened.wait();
            }
        };
        QSignalSpy ended(m_dlg.get(), &CTessarinDlg::JobEnded);
        m_dlg->m_btnStart->click();
        QTRY_COMPARE(m_dlg->m_editTotalFiles->text(), QStringLiteral("5"));

        bool modalIsAbout = false;
        bool endedBehindTheBox = false;
        QString totalBehindTheBox;
        int rowsBehindTheBox = 0;
        QTimer::singleShot(0, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            modalIsAbout = qobject_cast<CAboutDlg*>(modal) != nullptr && modal->isVisible();
            release();
            endedBehindTheBox = QTest::qWaitFor([&] { return !ended.isEmpty(); }, 60000) &&
                                QApplication::activeModalWidget() == modal;
            totalBehindTheBox = m_dlg->m_editTotalFiles->text();
            rowsBehindTheBox = m_dlg->m_model->rowCount();
            if (modal != nullptr) {
                modal->close();
            }
        });
        QTest::mouseClick(m_dlg->m_iconAbout, Qt::LeftButton);
        release();  // never leave the worker waiting, whatever happened above
        QVERIFY(modalIsAbout);
        QVERIFY(endedBehindTheBox);
        QCOMPARE(totalBehindTheBox, QStringLiteral("10"));
        QCOMPARE(rowsBehindTheBox, 2 + 10);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(m_dlg->m_editCurrentFile->text(), QStringLiteral("The end"));
    }

    void selectAllKeepsTheFirstOfEachGroup() {
        QVERIFY(Search(MakeGroups()));
        // Rows: H y z H x x x. A header box set by hand stays as it is.
        Check(3, true);
        m_dlg->m_chkSelectAll->click();
        QCOMPARE(Checks(), (QList<bool>{false, false, true, true, false, true, true}));
        m_dlg->m_chkSelectAll->click();
        QCOMPARE(Checks(), (QList<bool>{false, false, false, true, false, false, false}));
    }

    void deleteWithOnlyAHeaderCheckedDoesNothing() {
        QVERIFY(Search(MakeGroups()));
        Check(0, true);
        m_services->answers = {true};
        Choose(kCommandDelete);
        QCOMPARE(m_services->questions,
                 QStringList{QStringLiteral("Do you want to delete the selected?")});
        QVERIFY(!m_dlg->IsBusy());
        QVERIFY(m_services->messages.empty());
        QCOMPARE(m_dlg->m_editMovedDeleted->text(), QString());
        for (const char* file : {"f1/x.txt", "f2/x.txt", "f3/x.txt", "f1/y.txt", "f2/z.txt"}) {
            QVERIFY(std::filesystem::exists(m_tree->Path(file)));
        }
    }

    // No: the marks stay as they were and no chooser shows.
    void answeringNoChangesNothing() {
        QVERIFY(Search(MakeGroups()));
        Check(2, true);
        m_services->answers = {false};
        const int browsed = m_services->browseCalls;
        Choose(kCommandMove);
        QCOMPARE(m_services->questions,
                 QStringList{QStringLiteral("Do you want to move the selected to folder?")});
        QCOMPARE(m_services->browseCalls, browsed);
        QVERIFY(!m_dlg->IsBusy());
        QVERIFY(!m_dlg->m_model->RecordAt(2)->bSelected);
        QCOMPARE(m_dlg->m_editDestPath->text(), QString());
    }

    void moveWithACancelledChooserEndsWithZero() {
        QVERIFY(Search(MakeGroups()));
        m_dlg->m_chkSelectAll->click();
        m_services->answers = {true};
        m_services->folders = {QString()};
        QSignalSpy ended(m_dlg.get(), &CTessarinDlg::JobEnded);
        Choose(kCommandMove);
        QVERIFY(m_dlg->IsBusy());
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(m_dlg->m_editMovedDeleted->text(), QStringLiteral("0"));
        QCOMPARE(m_dlg->m_editCurrentFile->text(), QStringLiteral("The end"));
        QCOMPARE(m_dlg->m_editDestPath->text(), QString());
        QVERIFY(std::filesystem::exists(m_tree->Path("f2/x.txt")));
    }

    // The checked copies go, and only they; an earlier mark cleared by hand
    // does not count.
    void deleteRemovesExactlyTheCheckedCopies() {
        QVERIFY(Search(MakeGroups()));
        m_dlg->m_chkSelectAll->click();  // f2/z, f2/x, f3/x
        Check(6, false);                 // keep f3/x after all
        m_services->answers = {true};
        QSignalSpy ended(m_dlg.get(), &CTessarinDlg::JobEnded);
        Choose(kCommandDelete);
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(ended[0][0].toInt(), 2);
        QCOMPARE(m_dlg->m_editMovedDeleted->text(), QStringLiteral("2"));
        QCOMPARE(m_dlg->m_editCurrentFile->text(), QStringLiteral("The end"));
        const std::pair<const char*, bool> expected[] = {
            {"f1/x.txt", true}, {"f2/x.txt", false}, {"f3/x.txt", true},
            {"f1/y.txt", true}, {"f2/z.txt", false}, {"f3/lone.txt", true},
        };
        for (const auto& [file, kept] : expected) {
            QVERIFY2(std::filesystem::exists(m_tree->Path(file)) == kept, file);
        }
        QCOMPARE(Rows().size(), 7);             // the list stays as it was
        QVERIFY(m_services->messages.empty());  // nothing was left in place
        // Enter on the question must not delete.
        QCOMPARE(m_services->defaults.back(), mollwick::DialogServices::Default::No);
    }

    // As Delete, into the user's trash: every checked copy can be had back.
    void moveToTrashTakesTheCheckedCopies() {
        QVERIFY(Search(MakeGroups()));
        m_dlg->m_chkSelectAll->click();  // f2/z, f2/x, f3/x
        const std::string xdg = m_tree->Path("xdg");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(xdg));
        m_services->answers = {true};
        QSignalSpy ended(m_dlg.get(), &CTessarinDlg::JobEnded);
        Choose(kCommandTrash);
        QTRY_COMPARE(ended.count(), 1);
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(m_services->questions,
                 QStringList{QStringLiteral("Do you want to move the selected to the trash?")});
        QCOMPARE(m_services->defaults.back(), mollwick::DialogServices::Default::No);
        QCOMPARE(m_dlg->m_editMovedDeleted->text(), QStringLiteral("3"));
        QVERIFY(m_services->messages.empty());
        for (const char* file : {"f2/x.txt", "f3/x.txt", "f2/z.txt"}) {
            QVERIFY2(!std::filesystem::exists(m_tree->Path(file)), file);
        }
        QVERIFY(std::filesystem::exists(m_tree->Path("f1/x.txt")));
        std::set<std::string> trashed;
        for (const auto& entry : std::filesystem::directory_iterator(xdg + "/Trash/files")) {
            trashed.insert(entry.path().filename().string());
            QVERIFY(std::filesystem::exists(xdg + "/Trash/info/" +
                                            entry.path().filename().string() + ".trashinfo"));
        }
        QCOMPARE(trashed, (std::set<std::string>{"x.txt", "x.txt.2", "z.txt"}));
    }

    // A copy changed since the search stays; the count still holds it, and one
    // box says how many stayed and why.
    void deleteThatLeavesFilesSaysWhy() {
        QVERIFY(Search(MakeGroups()));
        m_dlg->m_chkSelectAll->click();  // f2/z, f2/x, f3/x
        m_tree->Write("f2/x.txt.new", "abc");
        std::filesystem::rename(m_tree->Path("f2/x.txt.new"), m_tree->Path("f2/x.txt"));
        m_services->answers = {true};
        QSignalSpy ended(m_dlg.get(), &CTessarinDlg::JobEnded);
        Choose(kCommandDelete);
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(m_dlg->m_editMovedDeleted->text(), QStringLiteral("3"));
        QVERIFY(std::filesystem::exists(m_tree->Path("f2/x.txt")));
        QCOMPARE(m_services->messages.size(), std::size_t{1});
        QCOMPARE(m_services->messages[0].text,
                 QStringLiteral("1 file was left in place: 1 changed since the search"));
    }

    // The real box: Enter answers No to the questions that move or delete.
    void questionBoxDefaultsToNo() {
        mollwick::QtDialogServices services;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            defaultButton = box->standardButton(box->defaultButton());
            QTest::keyClick(box, Qt::Key_Return);
        });
        const bool answer = services.AskYesNo(nullptr, QStringLiteral("Delete?"),
                                              mollwick::DialogServices::Default::No);
        QVERIFY(!answer);
        QCOMPARE(defaultButton, QMessageBox::No);
    }

    void exportWritesTheGroups() {
        QVERIFY(Search(MakeGroups()));
        m_services->answers = {true};
        Choose(kCommandExport);
        QCOMPARE(m_services->questions,
                 QStringList{QStringLiteral("Do you want to export the results?")});
        QCOMPARE(m_services->messages.size(), std::size_t{1});
        const std::string path = m_tree->Path("program/exportSearch.log");
        QCOMPARE(m_services->messages[0].text, QStringLiteral("Export concluded!\n") + Q(path));

        std::ifstream in(path, std::ios::binary);
        const std::string written{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
        const auto line = [&](const char* folder, const char* name) {
            return std::string("File name: ") + name + " path: " + m_tree->Path(folder) +
                   "/ Last modif: 2021/03/04 05:06:07 size (bytes): 3\r\n";
        };
        const std::string expected = line("f1", "y.txt") + line("f2", "z.txt") + "\r\n" +
                                     line("f1", "x.txt") + line("f2", "x.txt") +
                                     line("f3", "x.txt") + "\r\n";
        QCOMPARE(QByteArray::fromStdString(written), QByteArray::fromStdString(expected));
        QVERIFY(!m_dlg->IsBusy());
    }

    // An installed program's folder is not the user's to write in: the export
    // then goes to the documents folder, and the message says where it went.
    // The program folder is made read-only; root may write there all the same,
    // so for root the check is told so.
    void exportGoesBesideTheProgramOnlyWhenItMayWriteThere_data() {
        QTest::addColumn<bool>("writable");
        QTest::newRow("program folder writable") << true;
        QTest::newRow("program folder read-only") << false;
    }
    void exportGoesBesideTheProgramOnlyWhenItMayWriteThere() {
        QFETCH(bool, writable);
        QVERIFY(Search(MakeGroups()));
        if (!writable) {
            QCOMPARE(::chmod(m_dlg->m_strProgramFolder.c_str(), 0555), 0);
            if (::geteuid() == 0) {
                m_dlg->m_pIsWritableFolder = [](const std::string&) { return false; };
            }
        }
        m_services->answers = {true};
        Choose(kCommandExport);
        const std::string beside = m_tree->Path("program/exportSearch.log");
        const std::string documents = m_tree->Path("documents/exportSearch.log");
        const std::string& expected = writable ? beside : documents;
        QCOMPARE(m_services->messages.size(), std::size_t{1});
        QCOMPARE(m_services->messages[0].text, QStringLiteral("Export concluded!\n") + Q(expected));
        QVERIFY(std::filesystem::exists(expected));
        QVERIFY(!std::filesystem::exists(writable ? documents : beside));
    }

    void failingExportSaysSoAndWhy() {
        QVERIFY(Search(MakeGroups()));
        // Neither folder exists: the program's is not writable, and the
        // documents folder cannot take the file.
        m_dlg->m_strProgramFolder = m_tree->Path("gone/");
        m_dlg->m_strDocumentsFolder = m_tree->Path("missing");
        m_services->answers = {true};
        Choose(kCommandExport);
        QCOMPARE(m_services->messages.size(), std::size_t{1});
        const QString text = m_services->messages[0].text;
        QVERIFY2(text.contains(Q(m_tree->Path("missing/exportSearch.log"))), qPrintable(text));
        QVERIFY2(text.contains(QString::fromLocal8Bit(std::strerror(ENOENT))), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("Export concluded!")));
        QCOMPARE(m_services->messages[0].icon, mollwick::DialogServices::Icon::Error);
    }

    // Closing while the worker is busy with a large file: the window goes at
    // once; the results stay with whoever waits for the worker (under ASan,
    // freeing them early would be caught), and the stop makes the worker
    // leave the file unfiled at its next piece.
    void closeDuringALargeFile_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("close box") << false;
        QTest::newRow("Escape") << true;
    }
    void closeDuringALargeFile() {
        QFETCH(bool, escape);
        for (const char* name : {"1", "2", "3", "4", "5"}) {
            WriteDated(*m_tree, std::string("a/") + name, "same");
        }
        WriteSparse(m_tree->Path("b/big.bin"), off_t{512} << 20);
        m_dlg->m_closeWait = std::chrono::milliseconds(0);
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
        AddFolders({Q(m_tree->Path("a")), Q(m_tree->Path("b"))});
        m_dlg->m_radioByContent->click();
        // A file alone by its size is never read; make the worker read it.
        m_dlg->m_pFinderThread->m_bReadEveryFile = true;
        // The worker holds on at the large file until the window has closed.
        std::promise<void> closed;
        std::shared_future<void> windowClosed = closed.get_future().share();
        m_dlg->m_pFinderThread->m_afterListingForTesting =
            [listed = 0, windowClosed](const std::string&) mutable {
                if (++listed == 6) {
                    windowClosed.wait();
                }
            };
        const std::shared_ptr<mollwick::ThreadChannel> channel = m_dlg->m_pFinderThread->Channel();
        m_dlg->m_btnStart->click();
        QTRY_COMPARE(m_dlg->m_editTotalFiles->text(), QStringLiteral("5"));

        if (escape) {
            QTest::keyClick(m_dlg.get(), Qt::Key_Escape);
        } else {
            m_dlg->close();
        }
        QVERIFY(!m_dlg->isVisible());
        mollwick::WorkerRemains remains = m_dlg->TakeWorkerRemains();
        QVERIFY(!remains.Empty());
        QVERIFY(!channel->HasEnded());
        QVERIFY(remains.Results() != nullptr);
        closed.set_value();

        channel->WaitForEnd();
        // The five small files, and not the large one the stop cut short.
        const CResultMap& results = *remains.Results();
        QCOMPARE(results.size(), std::size_t{1});
        QCOMPARE(results.begin()->second->others.size(), std::size_t{4});
        remains.WaitAndFree();
        QVERIFY(remains.Empty());
        // Nothing more reaches the closed window.
        QTest::qWait(0);
        QCOMPARE(m_dlg->m_listResults->model()->rowCount(), 0);
    }
};

QTEST_MAIN(TessarinDlgTest)
#include "TessarinDlgTest.moc"
