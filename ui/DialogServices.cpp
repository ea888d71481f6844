/*
 * Implements the dialog services with QMessageBox and QFileDialog; each call runs its own modal
 * loop and returns only once the user answers.
 */
#include "ui/DialogServices.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace mollwick {

bool QtDialogServices::AskYesNo(QWidget* parent, const QString& text, Default answer) {
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    // Enter gives whichever button is set as the default here.
    box.setDefaultButton(answer == Default::No ? QMessageBox::No : QMessageBox::Yes);
    // Any result other than Yes counts as false.
    return box.exec() == QMessageBox::Yes;
}

void QtDialogServices::ShowMessage(QWidget* parent, const QString& text, Icon icon) {
    // Warning is also kept for an icon value outside the three cases.
    QMessageBox::Icon shown = QMessageBox::Warning;
    switch (icon) {
        case Icon::Exclamation:
            shown = QMessageBox::Warning;
            break;
        case Icon::Error:
            shown = QMessageBox::Critical;
            break;
        case Icon::Information:
            shown = QMessageBox::Information;
            break;
    }
    QMessageBox box(shown, QCoreApplication::applicationName(), text, QMessageBox::Ok, parent);
    box.exec();
}

QString QtDialogServices::BrowseForFolder(QWidget* parent) {
    // No starting folder; folders of the file system only. Cancel gives "".
    return QFileDialog::getExistingDirectory(parent, QString(), QString(),
                                             QFileDialog::ShowDirsOnly);
}

}  // namespace mollwick
