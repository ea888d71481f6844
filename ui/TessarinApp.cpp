#include "ui/TessarinApp.h"

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/Version.h"
#include "ui/StartArguments.h"
#include "ui/TessarinDlg.h"

namespace {

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::string WorkingFolder() {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::string(1, '/') : here.string();
}

// --help or --version: prints the answer and gives the exit status; -1 when
// neither was asked for.
int AnswerWithoutWindow(int argc, char** argv) {
    const mollwick::StartRequest request = mollwick::ParseStartArguments(Arguments(argc, argv), {});
    if (request.showHelp) {
        std::fputs(mollwick::StartUsageText().c_str(), stdout);
        return 0;
    }
    if (request.showVersion) {
        std::printf("mollwick %s\n", kMollwickVersion);
        return 0;
    }
    return -1;
}

// Reads the arguments and says on stderr what was left out, or why nothing
// starts.
mollwick::StartRequest ReadStartArguments(int argc, char** argv) {
    mollwick::StartRequest request =
        mollwick::ParseStartArguments(Arguments(argc, argv), WorkingFolder());
    for (const std::string& note : request.notes) {
        std::fprintf(stderr, "mollwick: %s\n", note.c_str());
    }
    if (!request.error.empty()) {
        std::fprintf(stderr, "mollwick: %s (see mollwick --help)\n", request.error.c_str());
    }
    return request;
}

}  // namespace

int CTessarinApp::InitInstance(int& argc, char** argv) {
    // The help and the version need no display: answered before Qt starts.
    if (const int status = AnswerWithoutWindow(argc, argv); status >= 0) {
        return status;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mollwick"));
    // Lets the desktop match the window with its entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(MOLLWICK_APP_ID));
    // What is left once Qt took its own options: the folders to start with.
    const mollwick::StartRequest request = ReadStartArguments(argc, argv);
    if (!request.error.empty()) {
        return 1;
    }
    {
        CTessarinDlg dlg;
        for (const std::string& folder : request.folders) {
            dlg.AddSourceFolder(folder);
        }
        dlg.exec();
        m_remains = dlg.TakeWorkerRemains();
    }
    // The window is gone; let the display hear of it before a possibly long wait.
    QApplication::processEvents();
    m_remains.WaitAndFree();
    return 0;
}
