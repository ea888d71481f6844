#pragma once

#include <QIcon>
#include <QMap>
#include <QSize>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/FinderMessages.h"
#include "engine/ResultModel.h"
#include "engine/WorkerGuard.h"
#include "ui/DialogServices.h"
#include "ui/WorkerRemains.h"
#include "widgets/MySizingDialog.h"

class CFinderThread;
class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeView;

namespace mollwick {
class ResultListModel;
class ThreadChannel;
class WindowPort;
}  // namespace mollwick

// The main window: the search options, the progress fields, the result list
// and the actions menu. It never searches itself; it writes the worker's request
// fields while the worker is idle, posts a request, and learns the rest from the
// worker's progress and done messages.
class CTessarinDlg : public CMySizingDialog {
    Q_OBJECT

public:
    // Starts the worker; null when no thread could be started.
    using WorkerStarter = CFinderThread* (*)();

    // services: the message boxes and folder chooser (null: the real ones).
    // startWorker: null starts the real worker.
    explicit CTessarinDlg(std::unique_ptr<mollwick::DialogServices> services = nullptr,
                          WorkerStarter startWorker = nullptr, QWidget* parent = nullptr);
    ~CTessarinDlg() override;
    CTessarinDlg(const CTessarinDlg&) = delete;
    CTessarinDlg& operator=(const CTessarinDlg&) = delete;

    // Runs the window modally; returns at once with 1 when set-up failed.
    int exec() override;
    // The close box and Escape both end up here.
    void reject() override;

    // Commands and the worker's messages.
    void OnAddSourcePath();
    void OnClearSources();
    void OnStart();
    void OnStop();
    void OnFinderProgress(std::unique_ptr<CProgressInfo> info);
    void OnFinderDone(std::uintptr_t operation, std::intptr_t count);
    void OnClose();
    void OnActions();
    void OnSelectAll();
    // The corner icon was clicked: the About box opens here, modally.
    void OnAbout();
    void OnAfterResize(double dScaleX, double dScaleY) override;

    void FillResultList();
    bool MarkCheckedFiles();
    bool AskYesNo(int stringId);
    void ExportResults();
    QString BrowseForFolder();
    // Appends CR LF and the folder to the source list and shows the list.
    void AddSourceFolder(const QString& folder);
    // The same with the folder as the file system's bytes (from the command
    // line), which need not be valid UTF-8.
    void AddSourceFolder(const std::string& folder);
    bool IsBusy() const { return m_bBusy; }

    // After the window has closed: what a worker still busy at that moment
    // needs until it ends (empty when the worker ended in time).
    mollwick::WorkerRemains TakeWorkerRemains();

    // Controls, bound by id at set-up.
    QMap<int, QWidget*> m_controls;
    QCheckBox* m_chkSubfolders = nullptr;      // kIdSubfolders
    QCheckBox* m_chkHidden = nullptr;          // kIdHidden
    QPushButton* m_btnStart = nullptr;         // kIdStart
    QPushButton* m_btnStop = nullptr;          // kIdStop
    QLineEdit* m_editTotalFiles = nullptr;     // kIdTotalFiles
    QLineEdit* m_editDuplicates = nullptr;     // kIdDuplicates
    QLineEdit* m_editCurrentFile = nullptr;    // kIdCurrentFile
    QLineEdit* m_editDestPath = nullptr;       // kIdDestPath
    QCheckBox* m_chkSelectAll = nullptr;       // kIdSelectAll
    CFinderThread* m_pFinderThread = nullptr;  // deletes itself when its thread ends
    std::string m_strSourceList;               // file system bytes, CR LF before each folder
    QTreeView* m_listResults = nullptr;        // kIdResults
    QLineEdit* m_editExtensions = nullptr;     // kIdExtensions
    QLineEdit* m_editMovedDeleted = nullptr;   // kIdMovedDeleted
    QPlainTextEdit* m_editSources = nullptr;   // kIdSources
    QRadioButton* m_radioByName = nullptr;     // kIdByName
    QRadioButton* m_radioByContent = nullptr;  // kIdByContent
    QPushButton* m_btnActions = nullptr;       // kIdActions
    QLabel* m_iconAbout = nullptr;             // kIdCornerIcon
    QMenu* m_menuActions = nullptr;
    int m_nMenuResult = 0;  // the command chosen from the actions menu, 0 for none
    mollwick::ResultListModel* m_model = nullptr;
    // Owned here; the worker fills it during a search and walks it during an
    // action, and only then.
    std::unique_ptr<CResultMap> m_results;

    // Where ExportResults writes "exportSearch.log": the executable's folder
    // when this process may create files there, the user's documents folder
    // otherwise. Tests replace the folders and the check.
    std::string m_strProgramFolder;
    std::string m_strDocumentsFolder;
    bool (*m_pIsWritableFolder)(const std::string&) = nullptr;
    std::string ExportPath() const;
    // The documents folder of the user (QStandardPaths), or the home folder
    // when there is none.
    static std::string DocumentsFolder();
    // How long closing waits for the worker before the window goes regardless.
    std::chrono::milliseconds m_closeWait{3000};

Q_SIGNALS:
    // Emitted once a WM_FINDER_DONE has been handled and the window is Idle.
    void JobEnded(int operation, qint64 count);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool OnInitDialog(WorkerStarter startWorker);
    void BindControls();
    void ConnectCommands();
    void SetBusy(bool busy);
    void ShowMessage(const QString& text, mollwick::DialogServices::Icon icon);
    void KeepMaximized();
    void LayOutOnceMaximized();
    bool ToggleCurrentRowByKey(const QKeyEvent& key);
    void MaximizeWhereUnmanaged();
    void ShutDownWorker();
    static bool IsSystemSupported();

    std::unique_ptr<mollwick::DialogServices> m_services;
    QIcon m_hIcon;
    std::shared_ptr<mollwick::WindowPort> m_port;
    mollwick::WorkerGuard m_worker;  // m_pFinderThread is its worker
    mollwick::WorkerRemains m_remains;
    bool m_bBusy = false;
    bool m_bSetUpFailed = false;
    bool m_bShutDown = false;
    bool m_bKeepMaximized = false;
    QSize m_sizeAtSetUp;
};
