/*
 * Builds the About box from its dialog template, then replaces the template's static for
 * kIdAboutText with a CLabel that carries the same id, properties, style, text and rectangle. Each
 * show or hide refills the label with AboutText, and OK accepts the dialog.
 */
#include "ui/AboutDlg.h"

#include <QHideEvent>
#include <QIcon>
#include <QPushButton>
#include <QShowEvent>
#include <QStringList>

#include "engine/Version.h"
#include "resources/DialogTemplates.h"
#include "widgets/MySizingWnd.h"
#include "widgets/TemplateBuilder.h"

using namespace Qt::StringLiterals;

namespace {

// Linear search in template order; returns the first control with the id, or null.
const ControlTemplate* FindControl(const DialogTemplate& tpl, int id) {
    for (const ControlTemplate& control : tpl.controls) {
        if (control.id == id) {
            return &control;
        }
    }
    return nullptr;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    // A fixed frame with a caption and a close box, and nothing else.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(QIcon(IconResourcePath(kAppIconId)));

    // Dereferenced without a check: the About template is expected to exist.
    const DialogTemplate& tpl = *FindDialogTemplate(kAboutTemplateId);
    const QMap<int, QWidget*> controls = BuildControls(this, tpl);
    // Freezes whatever size BuildControls gave the dialog, so the frame cannot be resized.
    setFixedSize(size());

    // The label takes the place of the static the template built for kIdAboutText: same
    // rectangle, id, styles and text, and the dialog font it inherits.
    QWidget* placeholder = controls.value(kIdAboutText);
    // Style and text are read from the template itself, not from the built widget.
    const ControlTemplate* control = FindControl(tpl, kIdAboutText);
    m_label = new CLabel(this);
    m_label->setObjectName(placeholder->objectName());
    m_label->setProperty(kControlIdProperty, kIdAboutText);
    m_label->setProperty(kTemplateClassProperty, placeholder->property(kTemplateClassProperty));
    m_label->SetDlgCtrlID(kIdAboutText);
    m_label->SetStyle(control->style);
    m_label->SetText(QString::fromUtf8(control->text));
    m_label->setGeometry(placeholder->geometry());
    // The label has already copied all it needs from the placeholder, so removing it now leaves
    // the label alone in that spot.
    delete placeholder;

    auto* ok = qobject_cast<QPushButton*>(controls.value(kIdOk));
    connect(ok, &QPushButton::clicked, this, &CAboutDlg::OnOK);
}

// The version is formatted into the first line; the lines are joined with LF, with no trailing
// newline.
QString CAboutDlg::AboutText() {
    return QStringList{
        QString::asprintf("Mollwick Ver. %s", kMollwickVersion),
        u"Contact: see the project's README"_s,
        u"Credits:"_s,
        u"SHA-1 code: the Mollwick developers (FIPS PUB 180-4)"_s,
    }
        .join(u'\n');
}

void CAboutDlg::OnShowWindow(bool /*bShow*/, unsigned /*nStatus*/) {
    m_label->SetTransparent(true);
    m_label->SetText(AboutText());
}

// Runs the base handling first, then refills the label.
void CAboutDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    OnShowWindow(true, 0);
}

void CAboutDlg::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    OnShowWindow(false, 0);
}

void CAboutDlg::OnOK() {
    accept();
}
