/*
 * Turns a dialog template into live Qt widgets on a given dialog. BuildControls first sets the
 * dialog's font, caption and size, then walks the controls once in template order. For each
 * control it picks a widget by class and style, using the Make helpers for statics, edits and list
 * views, then applies the shared properties, chains the tab order and records the id. Radio
 * grouping and the claimed default button are state carried along that walk, so the controls must
 * be visited in order. Group boxes are lowered only after every control exists.
 */
#include "widgets/TemplateBuilder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStringList>
#include <QTreeView>
#include <QWidget>
#include <span>

#include "resources/LiningFont.h"
#include "widgets/DialogUnits.h"
#include "widgets/MySizingWnd.h"

namespace {

// The match ignores case, so a class written as "BUTTON" or "button" still counts as "Button".
bool IsClass(const ControlTemplate& control, const char* name) {
    return QString::fromUtf8(control.className).compare(QLatin1String(name), Qt::CaseInsensitive) ==
           0;
}

QString Text(const ControlTemplate& control) {
    return QString::fromUtf8(control.text);
}

Qt::Alignment HorizontalAlignment(std::uint32_t style) {
    // SS_CENTER/ES_CENTER and SS_RIGHT/ES_RIGHT share their values.
    switch (style & 0x3u) {
        case ES_CENTER:
            return Qt::AlignHCenter;
        case ES_RIGHT:
            return Qt::AlignRight;
        default:
            return Qt::AlignLeft;
    }
}

// A check box or radio button takes a click anywhere in its rectangle, as the
// template's controls do; Qt's own take it on the box and the text only.
template <class Button>
class WholeRectButton final : public Button {
public:
    using Button::Button;

protected:
    // rect() is the widget's whole area, so a press anywhere inside it counts as a hit and toggles
    // the button.
    bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }
};

QWidget* MakeStatic(const ControlTemplate& control, QWidget* dlg, const QRect& geometry) {
    auto* label = new QLabel(dlg);
    // The static types are enumerated values rather than independent flags, so the style is masked
    // and compared instead of bit-tested.
    if ((control.style & SS_TYPEMASK) == SS_ICON) {
        const QIcon icon(IconResourcePath(control.iconId));
        // The icon is drawn square to fit the shorter side: a 32 by 20 pixel rectangle gives a 20
        // by 20 pixmap.
        const int side = qMin(geometry.width(), geometry.height());
        label->setPixmap(icon.pixmap(QSize(side, side)));
        label->setAlignment((control.style & SS_CENTERIMAGE) != 0 ? Qt::AlignCenter
                                                                  : Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    // Plain text keeps characters such as "<" literal instead of letting QLabel read the caption
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(Text(control));
    label->setWordWrap(true);
    label->setAlignment(HorizontalAlignment(control.style) | Qt::AlignTop);
    return label;
}

QWidget* MakeEdit(const ControlTemplate& control, QWidget* dlg) {
    const bool readOnly = (control.style & ES_READONLY) != 0;
    if ((control.style & ES_MULTILINE) != 0) {
        auto* edit = new QPlainTextEdit(dlg);
        edit->setPlainText(Text(control));
        edit->setReadOnly(readOnly);
        // With auto horizontal scrolling, long lines scroll sideways instead of wrapping; without
        // it, they wrap at the widget's width.
        edit->setLineWrapMode((control.style & ES_AUTOHSCROLL) != 0 ? QPlainTextEdit::NoWrap
                                                                    : QPlainTextEdit::WidgetWidth);
        if ((control.style & WS_BORDER) == 0) {
            edit->setFrameShape(QFrame::NoFrame);
        }
        return edit;
    }
    auto* edit = new QLineEdit(Text(control), dlg);
    edit->setReadOnly(readOnly);
    edit->setAlignment(HorizontalAlignment(control.style) | Qt::AlignVCenter);
    edit->setFrame((control.style & WS_BORDER) != 0);
    // The pattern accepts digits only, and also the empty string, so the field can still be
    // cleared; the validator is parented to the edit and goes with it.
    if ((control.style & ES_NUMBER) != 0) {
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    }
    return edit;
}

QWidget* MakeListView(const ControlTemplate& control, QWidget* dlg) {
    auto* view = new QTreeView(dlg);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setSortingEnabled(false);
    // Column headers appear only in report style; the other list styles show bare rows.
    view->setHeaderHidden((control.style & LVS_REPORT) == 0);
    view->header()->setSectionsClickable((control.style & LVS_NOSORTHEADER) == 0);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode((control.style & LVS_SINGLESEL) != 0
                               ? QAbstractItemView::SingleSelection
                               : QAbstractItemView::ExtendedSelection);
    if ((control.style & WS_BORDER) == 0) {
        view->setFrameShape(QFrame::NoFrame);
    }
    return view;
}

}  // namespace

QString LiningGaramondFamily() {
    // Registered once, with the first dialog that asks for it; the data is the
    // program's own and outlives every font made from it.
    static const QString family = [] {
        const std::span<const unsigned char> data = LiningGaramondFontData();
        const int id = QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
            reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // A failed load yields no family names, and the empty string then tells TemplateFont to
        // leave the lining face out.
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

QFont TemplateFont(const DialogTemplate& tpl) {
    const QString face = QString::fromUtf8(tpl.fontFace);
    QFont font;
    if (face == QLatin1String("MS Shell Dlg")) {
        font.setFamilies({QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
    } else if (face == QLatin1String("Garamond")) {
        // The families are tried in list order, so an installed face named exactly "Garamond"
        // wins, then the bundled lining face, then an installed EB Garamond.
        QStringList families{face};
        if (const QString lining = LiningGaramondFamily(); !lining.isEmpty()) {
            families << lining;
        }
        families << QStringLiteral("EB Garamond");
        font.setFamilies(families);
    } else {
        font.setFamilies({face});
    }
    font.setPointSize(tpl.pointSize);
    // A positive weight is taken as it stands, so 700 is QFont::Bold; 0 or below means Normal.
    font.setWeight(tpl.weight > 0 ? static_cast<QFont::Weight>(tpl.weight) : QFont::Normal);
    return font;
}

QMap<int, QWidget*> BuildControls(QWidget* dlg, const DialogTemplate& tpl) {
    const QFont font = TemplateFont(tpl);
    dlg->setFont(font);
    dlg->setWindowTitle(QString::fromUtf8(tpl.caption));
    // The base units come from the dialog font, so every dialog-unit rectangle below scales with
    // that font.
    const DialogBaseUnits base = BaseUnitsOfFont(font);
    dlg->resize(DialogSizeToPixels(tpl.cx, tpl.cy, base));

    QMap<int, QWidget*> byId;
    QList<QWidget*> groupBoxes;
    QWidget* previous = nullptr;
    QButtonGroup* radioGroup = nullptr;
    bool defaultTaken = false;
    for (const ControlTemplate& control : tpl.controls) {
        const QRect geometry =
            DialogRectToPixels(control.x, control.y, control.cx, control.cy, base);
        const std::uint32_t buttonType = control.style & BS_TYPEMASK;
        // A WS_GROUP control starts a new group; auto radio buttons are
        // exclusive within their group only.
        if ((control.style & WS_GROUP) != 0) {
            // Clearing the group makes the next auto radio button open a new exclusive group.
            radioGroup = nullptr;
        }

        QWidget* widget = nullptr;
        if (IsClass(control, "Button") && buttonType == BS_GROUPBOX) {
            widget = new QGroupBox(Text(control), dlg);
            // A frame only draws: a click on it belongs to whatever lies
            // beneath, as a group box never takes one.
            widget->setAttribute(Qt::WA_TransparentForMouseEvents);
            groupBoxes.append(widget);
        } else if (IsClass(control, "Button") && buttonType == BS_AUTOCHECKBOX) {
            widget = new WholeRectButton<QCheckBox>(Text(control), dlg);
        } else if (IsClass(control, "Button") && buttonType == BS_AUTORADIOBUTTON) {
            auto* radio = new WholeRectButton<QRadioButton>(Text(control), dlg);
            if (radioGroup == nullptr) {
                radioGroup = new QButtonGroup(dlg);
            }
            // Auto-exclusivity would bind every radio under the same parent into one set across
            // WS_GROUP runs, so the QButtonGroup alone decides which buttons exclude each other.
            radio->setAutoExclusive(false);
            radioGroup->addButton(radio);
            widget = radio;
        } else if (IsClass(control, "Button") || IsClass(control, "MfcMenuButton")) {
            auto* button = new QPushButton(Text(control), dlg);
            // Only one button can be the default; the first wins, as the
            // first one is also where the focus starts.
            if (buttonType == BS_DEFPUSHBUTTON && !defaultTaken) {
                button->setDefault(true);
                defaultTaken = true;
            }
            widget = button;
        } else if (IsClass(control, "Static")) {
            widget = MakeStatic(control, dlg, geometry);
        } else if (IsClass(control, "Edit")) {
            widget = MakeEdit(control, dlg);
        } else if (IsClass(control, "SysListView32")) {
            widget = MakeListView(control, dlg);
        } else {
            // An unknown class still gets a plain widget, so it keeps its id, geometry and place
            // in the tab order.
            widget = new QWidget(dlg);
        }

        // A control with id 1001 is named "c1001".
        widget->setObjectName(QStringLiteral("c%1").arg(control.id));
        widget->setProperty(kControlIdProperty, control.id);
        widget->setProperty(kTemplateClassProperty, QString::fromUtf8(control.className));
        widget->setFont(font);
        widget->setGeometry(geometry);
        widget->setEnabled((control.style & WS_DISABLED) == 0);
        // Only hidden controls are touched; the rest show along with the dialog.
        if ((control.style & WS_VISIBLE) == 0) {
            widget->setVisible(false);
        }
        // Such controls skip Tab but still take focus on a click; widgets that never take focus,
        // like labels, keep NoFocus.
        if ((control.style & WS_TABSTOP) == 0 && widget->focusPolicy() != Qt::NoFocus) {
            widget->setFocusPolicy(Qt::ClickFocus);
        }
        if (previous != nullptr) {
            // Chaining each widget after the one before gives Tab the template's order.
            QWidget::setTabOrder(previous, widget);
        }
        previous = widget;
        // Controls without an id are left out of the map, since they would otherwise all share one
        // key and overwrite each other.
        if (control.id != kNoControlId) {
            byId.insert(control.id, widget);
        }
    }
    // Frames lie beneath every control, so none hides one: a frame made after
    // the controls it overlaps would otherwise be drawn over them (and, as a
    // native window, take their clicks). Among themselves they keep template
    // order. The tab order is the template's all the same.
    for (auto it = groupBoxes.crbegin(); it != groupBoxes.crend(); ++it) {
        (*it)->lower();
    }
    return byId;
}
