#include "ui/TessarinDlg.h"

#include <sys/utsname.h>

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTreeView>
#include <QWindow>
#include <cstdio>
#include <cstring>

#include "actions/ExportWriter.h"
#include "engine/FinderThread.h"
#include "engine/SearchRequest.h"
#include "platform/FileOperations.h"
#include "resources/DialogTemplates.h"
#include "ui/AboutDlg.h"
#include "ui/ResultListModel.h"
#include "ui/WindowPort.h"
#include "widgets/TemplateBuilder.h"

namespace {

CFinderThread* StartRealWorker() {
    // One step above the window's thread, where the system allows it.
    return mollwick::BeginThread<CFinderThread>(1);
}

std::string ToBytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString FromBytes(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

}  // namespace

CTessarinDlg::CTessarinDlg(std::unique_ptr<mollwick::DialogServices> services,
                           WorkerStarter startWorker, QWidget* parent)
    : CMySizingDialog(parent),
      m_results(std::make_unique<CResultMap>()),
      m_strProgramFolder(mollwick::ExecutableFolder()),
      m_strDocumentsFolder(DocumentsFolder()),
      m_pIsWritableFolder(&IsWritableFolder),
      m_services(services != nullptr ? std::move(services)
                                     : std::make_unique<mollwick::QtDialogServices>()),
      m_hIcon(IconResourcePath(kAppIconId)),
      m_port(mollwick::WindowPort::Create(this)) {
    m_nDesignCx = 580;
    m_nDesignCy = 350;
    m_bClassFonts = false;
    m_bSetUpFailed = !OnInitDialog(startWorker != nullptr ? startWorker : &StartRealWorker);
}

CTessarinDlg::~CTessarinDlg() {
    ShutDownWorker();
    // Events still queued to this window are dropped with it, and free their
    // progress records as they go.
    m_port->Detach();
}

bool CTessarinDlg::OnInitDialog(WorkerStarter startWorker) {
    // A top-level window with a minimize box and no maximize box or sizing
    // border: the window is kept maximized.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    m_controls = BuildControls(this, *FindDialogTemplate(kMainTemplateId));
    BindControls();

    if (!IsSystemSupported()) {
        ShowMessage(QStringLiteral("This version of operative system is not supported!"),
                    mollwick::DialogServices::Icon::Error);
        return false;
    }

    // The actions menu: the one popup of menu 137.
    const MenuTemplate* menu = FindMenuTemplate(kActionsMenuId);
    m_menuActions = new QMenu(QString::fromUtf8(menu->popupText), this);
    for (const MenuItemTemplate& item : menu->items) {
        QAction* action = m_menuActions->addAction(QString::fromUtf8(item.text));
        action->setData(item.commandId);
    }
    ConnectCommands();

    m_chkHidden->setChecked(false);
    m_chkSubfolders->setChecked(false);
    m_editExtensions->setText(QStringLiteral("*"));
    m_editSources->clear();
    m_editCurrentFile->clear();
    m_editMovedDeleted->clear();
    m_editTotalFiles->clear();
    m_radioByName->setChecked(true);
    m_model = new mollwick::ResultListModel(this);
    m_listResults->setModel(m_model);
    m_listResults->header()->setStretchLastSection(false);
    m_listResults->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_strSourceList.clear();
    m_btnActions->setEnabled(false);
    setWindowIcon(m_hIcon);

    m_worker = mollwick::WorkerGuard(startWorker());
    m_pFinderThread = m_worker.Get();
    if (m_pFinderThread == nullptr) {
        ShowMessage(
            QStringLiteral(
                "An error occurred while starting up finder main thread.\nContact the developer!"),
            mollwick::DialogServices::Icon::Error);
        return false;
    }

    // The window is shown maximized, and the layout pass waits for the
    // maximized size (LayOutOnceMaximized).
    m_bKeepMaximized = true;
    m_sizeAtSetUp = size();
    setWindowState(Qt::WindowMaximized);
    if (QWindow* window = windowHandle()) {
        window->installEventFilter(this);
    }
    return true;
}

// The one layout pass must see the maximized size, and a window manager may
// report sizes in any order: some report the template's size once more after
// the window appears, and only then the maximized one; some maximize before
// the window appears. So the pass is armed only once the window is shown at a
// size other than the template's, whichever event brings that size.
void CTessarinDlg::LayOutOnceMaximized() {
    if (m_bReady || m_bSetUpFailed || !isVisible() || size() == m_sizeAtSetUp) {
        return;
    }
    m_bReady = true;
    ResizeChildren(width(), height(), this);
}

// Without a window manager nobody maximizes the window: once it is on the
// screen, still at the template's size and without a frame around it, it
// takes the screen's free area itself. The size change lays it out.
void CTessarinDlg::MaximizeWhereUnmanaged() {
    const QWindow* window = windowHandle();
    if (m_bReady || m_bSetUpFailed || !isVisible() || size() != m_sizeAtSetUp ||
        window == nullptr || !window->isExposed() || !window->frameMargins().isNull() ||
        screen() == nullptr) {
        return;
    }
    setGeometry(screen()->availableGeometry());
}

void CTessarinDlg::showEvent(QShowEvent* event) {
    CMySizingDialog::showEvent(event);
    LayOutOnceMaximized();
}

void CTessarinDlg::resizeEvent(QResizeEvent* event) {
    CMySizingDialog::resizeEvent(event);
    LayOutOnceMaximized();
}

void CTessarinDlg::BindControls() {
    const auto bind = [this]<class T>(T*& member, int id) {
        member = qobject_cast<T*>(m_controls.value(id));
        Q_ASSERT(member != nullptr);
    };
    bind(m_chkSubfolders, kIdSubfolders);
    bind(m_chkHidden, kIdHidden);
    bind(m_btnStart, kIdStart);
    bind(m_btnStop, kIdStop);
    bind(m_editTotalFiles, kIdTotalFiles);
    bind(m_editDuplicates, kIdDuplicates);
    bind(m_editCurrentFile, kIdCurrentFile);
    bind(m_listResults, kIdResults);
    bind(m_editExtensions, kIdExtensions);
    bind(m_editMovedDeleted, kIdMovedDeleted);
    bind(m_editSources, kIdSources);
    bind(m_radioByName, kIdByName);
    bind(m_radioByContent, kIdByContent);
    bind(m_btnActions, kIdActions);
    bind(m_editDestPath, kIdDestPath);
    bind(m_chkSelectAll, kIdSelectAll);
    bind(m_iconAbout, kIdCornerIcon);
}

void CTessarinDlg::ConnectCommands() {
    m_iconAbout->installEventFilter(this);
    m_listResults->installEventFilter(this);
    connect(m_btnStart, &QPushButton::clicked, this, &CTessarinDlg::OnStart);
    connect(m_btnStop, &QPushButton::clicked, this, &CTessarinDlg::OnStop);
    connect(m_chkSelectAll, &QCheckBox::clicked, this, &CTessarinDlg::OnSelectAll);
    connect(qobject_cast<QPushButton*>(m_controls.value(kIdAddSource)), &QPushButton::clicked, this,
            &CTessarinDlg::OnAddSourcePath);
    connect(qobject_cast<QPushButton*>(m_controls.value(kIdClearSources)), &QPushButton::clicked,
            this, &CTessarinDlg::OnClearSources);
    // The button opens the menu; a chosen command comes back as its id.
    connect(m_btnActions, &QPushButton::clicked, this, [this] {
        m_nMenuResult = 0;
        m_menuActions->popup(m_btnActions->mapToGlobal(QPoint(0, m_btnActions->height())));
    });
    connect(m_menuActions, &QMenu::triggered, this, [this](QAction* action) {
        m_nMenuResult = action->data().toInt();
        OnActions();
    });
}

// Linux is one system; every release of it is accepted. Only a failing
// system query refuses.
bool CTessarinDlg::IsSystemSupported() {
    utsname name{};
    return ::uname(&name) == 0;
}

int CTessarinDlg::exec() {
    if (m_bSetUpFailed) {
        setResult(1);
        return 1;
    }
    return CMySizingDialog::exec();
}

bool CTessarinDlg::event(QEvent* event) {
    if (event->type() == mollwick::FinderEvent::EventType()) {
        auto* posted = static_cast<mollwick::FinderEvent*>(event);
        // After the close the window takes nothing more; a progress record is
        // freed with its event.
        if (!m_bShutDown) {
            if (posted->Message() == WM_FINDER_PROGRESS) {
                OnFinderProgress(posted->TakeProgress());
            } else if (posted->Message() == WM_FINDER_DONE) {
                OnFinderDone(posted->WParam(), posted->LParam());
            }
        }
        return true;
    }
    return CMySizingDialog::event(event);
}

// Watches the window's exposure (until the layout pass), keys in the result
// list, and the icon: a label, which reports a click (press and release of the
// left button on it) as a command.
bool CTessarinDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose && !m_bReady) {
        // Queued: the exposure is being handled, and the frame is known after it.
        QMetaObject::invokeMethod(this, &CTessarinDlg::MaximizeWhereUnmanaged,
                                  Qt::QueuedConnection);
        return false;
    }
    if (watched == m_listResults && event->type() == QEvent::KeyPress &&
        ToggleCurrentRowByKey(*static_cast<QKeyEvent*>(event))) {
        return true;
    }
    if (watched == m_iconAbout && (event->type() == QEvent::MouseButtonPress ||
                                   event->type() == QEvent::MouseButtonRelease)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        if (event->type() == QEvent::MouseButtonRelease &&
            m_iconAbout->rect().contains(mouse->position().toPoint())) {
            OnAbout();
        }
        return true;
    }
    return CMySizingDialog::eventFilter(watched, event);
}

// Space toggles the check box of the current row, whichever of its cells is
// current: the box belongs to the row, though it is drawn in the first column.
bool CTessarinDlg::ToggleCurrentRowByKey(const QKeyEvent& key) {
    if ((key.key() != Qt::Key_Space && key.key() != Qt::Key_Select) ||
        (key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    const QModelIndex box =
        m_listResults->currentIndex().siblingAtColumn(mollwick::ResultListModel::kColumnFile);
    if (!box.isValid() || !box.flags().testFlag(Qt::ItemIsUserCheckable)) {
        return false;
    }
    const bool checked = box.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    m_model->setData(box, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    return true;
}

// Opens the About box modally; the box itself is built separately.
// Modal, also while a search runs: the box's own loop keeps serving this
// window, which keeps taking the worker's messages behind it.
void CTessarinDlg::OnAbout() {
    CAboutDlg about(this);
    about.exec();
}

// A window manager moves and restores windows on its own; what a client can do
// is put the window back. Whenever it ends up neither maximized nor
// minimized, it is maximized again, so restoring from minimized also brings it
// back maximized.
void CTessarinDlg::changeEvent(QEvent* event) {
    CMySizingDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && m_bKeepMaximized &&
        (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) == 0) {
        // Queued: changing the state from inside its own notification is
        // not reliable on every platform.
        QMetaObject::invokeMethod(this, &CTessarinDlg::KeepMaximized, Qt::QueuedConnection);
    }
}

void CTessarinDlg::KeepMaximized() {
    if (isVisible() && (windowState() & Qt::WindowMinimized) == 0) {
        setWindowState((windowState() & ~Qt::WindowFullScreen) | Qt::WindowMaximized);
    }
}

void CTessarinDlg::OnAfterResize(double /*dScaleX*/, double /*dScaleY*/) {
    const int width = m_listResults->width();
    QHeaderView* header = m_listResults->header();
    header->resizeSection(mollwick::ResultListModel::kColumnFile, width / 6);
    header->resizeSection(mollwick::ResultListModel::kColumnOccurrences, width / 3);
    header->resizeSection(mollwick::ResultListModel::kColumnInfo, width / 3);
}

void CTessarinDlg::SetBusy(bool busy) {
    m_bBusy = busy;
    m_btnStart->setEnabled(!busy);
    m_btnStop->setEnabled(busy);
    m_chkHidden->setEnabled(!busy);
    m_chkSubfolders->setEnabled(!busy);
    m_editExtensions->setEnabled(!busy);
    m_btnActions->setEnabled(!busy);
}

void CTessarinDlg::ShowMessage(const QString& text, mollwick::DialogServices::Icon icon) {
    m_services->ShowMessage(this, text, icon);
}

QString CTessarinDlg::BrowseForFolder() {
    return m_services->BrowseForFolder(this);
}

bool CTessarinDlg::AskYesNo(int stringId) {
    // Enter must never move, delete or trash files: those questions default to No.
    return m_services->AskYesNo(this, LoadTemplateString(stringId),
                                stringId == kStringAskExport
                                    ? mollwick::DialogServices::Default::Yes
                                    : mollwick::DialogServices::Default::No);
}

void CTessarinDlg::OnAddSourcePath() {
    const QString folder = BrowseForFolder();
    if (!folder.isEmpty()) {
        AddSourceFolder(folder);
    }
}

void CTessarinDlg::AddSourceFolder(const QString& folder) {
    AddSourceFolder(ToBytes(folder));
}

void CTessarinDlg::AddSourceFolder(const std::string& folder) {
    // The worker reads the list as folders between line breaks: a name that
    // holds one would become two folders, and the wrong files be searched.
    if (folder.find_first_of("\r\n") != std::string::npos) {
        QString shown = FromBytes(folder);
        shown.replace(QLatin1Char('\n'), QStringLiteral("\\n"))
            .replace(QLatin1Char('\r'), QStringLiteral("\\r"));
        ShowMessage(
            QStringLiteral("A folder whose name holds a line break cannot be searched:\n") + shown,
            mollwick::DialogServices::Icon::Exclamation);
        return;
    }
    m_strSourceList += "\r\n" + folder;
    // The worker reads CR LF; the field shows one line per folder.
    QString shown = FromBytes(m_strSourceList);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_editSources->setPlainText(shown);
}

void CTessarinDlg::OnClearSources() {
    m_editSources->clear();
    m_strSourceList.clear();
}

void CTessarinDlg::OnStart() {
    if (m_bBusy || m_pFinderThread == nullptr) {
        return;
    }
    if (m_strSourceList.empty()) {
        ShowMessage(QStringLiteral("You must select a source path!"),
                    mollwick::DialogServices::Icon::Exclamation);
        return;
    }
    m_editCurrentFile->clear();
    m_editMovedDeleted->clear();
    m_editTotalFiles->clear();
    m_editDestPath->clear();

    // An empty filter shows as the "*" it stands for; a leading dot stays in
    // the field as typed and goes on the way to the worker.
    if (m_editExtensions->text().isEmpty()) {
        m_editExtensions->setText(QStringLiteral("*"));
    }

    // The rows point into the results: they go first.
    m_model->Clear();
    ClearResults(*m_results);

    mollwick::SearchRequest request;
    SplitPaths(m_strSourceList, request.folders);
    request.extensions = m_editExtensions->text().toUtf8().toStdString();
    request.compareMode = m_radioByName->isChecked() ? COMPARE_BY_NAME : COMPARE_BY_CONTENT;
    request.hidden = m_chkHidden->isChecked();
    request.subfolders = m_chkSubfolders->isChecked();
    request.digestCache = mollwick::DigestCache::DefaultPath();
    mollwick::WriteSearchRequest(*m_pFinderThread, request, *m_results, *m_port);
    m_pFinderThread->PostThreadMessage(WM_FINDER_SEARCH);
    SetBusy(true);
}

void CTessarinDlg::OnStop() {
    if (m_pFinderThread != nullptr) {
        m_pFinderThread->m_bStop = true;
    }
}

void CTessarinDlg::OnFinderProgress(std::unique_ptr<CProgressInfo> info) {
    if (info == nullptr) {
        return;
    }
    m_editCurrentFile->setText(FromBytes(info->strCurrentFile));
    m_editTotalFiles->setText(QString::number(info->nTotalFiles));
    m_editDuplicates->setText(QString::number(info->nDuplicates));
}

void CTessarinDlg::OnFinderDone(std::uintptr_t operation, std::intptr_t count) {
    SetBusy(false);
    switch (operation) {
        case FINDER_OP_SEARCH:
            // A cache that could not be used costs time, never results: a
            // line on the terminal the window was started from says so.
            if (m_pFinderThread != nullptr && !m_pFinderThread->m_strCacheNotice.empty()) {
                std::fprintf(stderr, "mollwick: %s\n", m_pFinderThread->m_strCacheNotice.c_str());
            }
            FillResultList();
            // Each search uses the list up; the field keeps showing it.
            m_strSourceList.clear();
            break;
        case FINDER_OP_MOVE:
        case FINDER_OP_DELETE:
        case FINDER_OP_TRASH:
            m_editMovedDeleted->setText(QString::number(count));
            // The count holds every marked file; say which stayed and why.
            if (!m_pFinderThread->m_leftInPlace.empty()) {
                ShowMessage(QString::fromStdString(
                                mollwick::SummariseLeftInPlace(m_pFinderThread->m_leftInPlace)),
                            mollwick::DialogServices::Icon::Exclamation);
            }
            break;
        default:
            break;
    }
    m_editCurrentFile->setText(QStringLiteral("The end"));
    Q_EMIT JobEnded(static_cast<int>(operation), static_cast<qint64>(count));
}

void CTessarinDlg::reject() {
    OnClose();
}

void CTessarinDlg::OnClose() {
    ShutDownWorker();
    CMySizingDialog::reject();
}

void CTessarinDlg::ShutDownWorker() {
    if (m_bShutDown) {
        return;
    }
    m_bShutDown = true;
    // The rows point into the results, which go now or with the worker.
    if (m_model != nullptr) {
        m_model->Clear();
    }
    if (m_pFinderThread != nullptr) {
        m_pFinderThread->m_bStop = true;
        // Once it takes WM_QUIT the worker deletes itself: no use of it after.
        m_pFinderThread = nullptr;
        const std::shared_ptr<mollwick::ThreadChannel> channel = m_worker.Channel();
        if (!m_worker.Quit(m_closeWait)) {
            // Still inside a file. The window goes now; the results, and the
            // port the worker posts to, stay until the worker has ended, so
            // nothing is freed under it and no move is cut short.
            m_port->Detach();
            m_remains = mollwick::WorkerRemains(channel, m_port, std::move(m_results));
            m_results = std::make_unique<CResultMap>();
            return;
        }
    }
    ClearResults(*m_results);
}

mollwick::WorkerRemains CTessarinDlg::TakeWorkerRemains() {
    return std::move(m_remains);
}

void CTessarinDlg::FillResultList() {
    m_model->Fill(*m_results);
}

void CTessarinDlg::OnSelectAll() {
    const bool checked = m_chkSelectAll->isChecked();
    const int rows = m_model->rowCount();
    for (int row = rows - 1; row >= 0; --row) {
        if (m_model->RecordAt(row) != nullptr) {
            m_model->SetCheckedQuietly(row, checked);
        } else if (checked && row + 1 < rows) {
            // A header row: the row after it is its group's first file.
            m_model->SetCheckedQuietly(row + 1, false);
        }
    }
    m_model->ChecksChanged();
}

bool CTessarinDlg::MarkCheckedFiles() {
    bool any = false;
    const int rows = m_model->rowCount();
    for (int row = 0; row < rows; ++row) {
        if (CFileRecord* record = m_model->MutableRecordAt(row)) {
            record->bSelected = m_model->IsChecked(row);
            any = any || record->bSelected;
        }
    }
    return any;
}

void CTessarinDlg::OnActions() {
    if (m_bBusy || m_pFinderThread == nullptr) {
        return;
    }
    switch (m_nMenuResult) {
        case kCommandExport:
            if (AskYesNo(kStringAskExport)) {
                ExportResults();
            }
            break;
        case kCommandMove: {
            if (!AskYesNo(kStringAskMove) || !MarkCheckedFiles()) {
                return;
            }
            const QString folder = BrowseForFolder();
            m_editDestPath->setText(folder);
            m_pFinderThread->m_strDestPath = ToBytes(folder);
            m_pFinderThread->m_pResults = m_results.get();
            m_pFinderThread->PostThreadMessage(WM_FINDER_ACTION, FINDER_OP_MOVE);
            SetBusy(true);
            break;
        }
        case kCommandDelete:
        case kCommandTrash: {
            const bool trash = m_nMenuResult == kCommandTrash;
            if (!AskYesNo(trash ? kStringAskTrash : kStringAskDelete) || !MarkCheckedFiles()) {
                return;
            }
            m_pFinderThread->m_strDestPath.clear();
            m_pFinderThread->m_pResults = m_results.get();
            m_pFinderThread->PostThreadMessage(WM_FINDER_ACTION,
                                               trash ? FINDER_OP_TRASH : FINDER_OP_DELETE);
            SetBusy(true);
            break;
        }
        default:
            break;
    }
}

std::string CTessarinDlg::ExportPath() const {
    return ChooseExportPath(m_strProgramFolder, m_strDocumentsFolder, m_pIsWritableFolder);
}

std::string CTessarinDlg::DocumentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) {
        return ToBytes(documents);
    }
    return ToBytes(QDir::homePath());
}

void CTessarinDlg::ExportResults() {
    const std::string path = ExportPath();
    const ExportOutcome outcome = WriteExportFile(path, *m_results);
    if (outcome.succeeded) {
        // The file may not be where the user looks first: the message says where.
        ShowMessage(QStringLiteral("Export concluded!\n%1").arg(FromBytes(path)),
                    mollwick::DialogServices::Icon::Exclamation);
        return;
    }
    ShowMessage(QStringLiteral("The export could not be written to %1: %2")
                    .arg(FromBytes(path), QString::fromLocal8Bit(std::strerror(outcome.error))),
                mollwick::DialogServices::Icon::Error);
}
