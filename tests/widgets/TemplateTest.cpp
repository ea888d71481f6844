/*
 * A QtTest suite that checks the compiled-in dialog templates, menu and strings, then what the
 * builder and the sizing dialog make of them. The first tests read the template data directly,
 * control by control and in template order. The font tests resolve the dialog font through Qt and
 * measure its glyphs. The last two build real widgets with BuildControls on a CMySizingDialog and
 * compare class, geometry, font, focus order and resize results against the same template.
 */
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTest>
#include <QTreeView>

#include "resources/DialogTemplates.h"
#include "widgets/DialogUnits.h"
#include "widgets/MySizingDialog.h"
#include "widgets/TemplateBuilder.h"

namespace {

// Aborts the whole run with qFatal on a missing id instead of failing one test, so every caller
// may dereference the result.
const DialogTemplate& Template(int id) {
    const DialogTemplate* tpl = FindDialogTemplate(id);
    if (tpl == nullptr) {
        qFatal("no template %d", id);
    }
    return *tpl;
}

}  // namespace

class TemplateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mainTemplateIsTheWindowsLayout();
    void aboutTemplate();
    void idsAreUnique();
    void menuAndStrings();
    void dialogFontIsAGaramond();
    void dialogFontDrawsLiningFigures();
    void builtWidgetsFollowTheTemplate();
    void builtLayoutIsTheDesignSize();
};

// Checks the dialog header, then every control in template order, because the builder's tab order
// follows that order.
void TemplateTest::mainTemplateIsTheWindowsLayout() {
    const DialogTemplate& tpl = Template(kMainTemplateId);
    QCOMPARE(QString::fromUtf8(tpl.caption), QStringLiteral("Mollwick"));
    QCOMPARE(QSize(tpl.cx, tpl.cy), QSize(580, 350));
    QCOMPARE(QString::fromUtf8(tpl.fontFace), QStringLiteral("Garamond"));
    QCOMPARE(tpl.pointSize, 10);
    QCOMPARE(tpl.weight, 400);

    struct Row {
        int id;
        const char* className;
        const char* text;
        int x, y, cx, cy;
    };
    // Listed in template order, not id order: 1010 comes first and 1034 last, and 1000 sits near
    // the end.
    const Row rows[] = {
        {1010, "Button", "Start", 15, 189, 50, 34},
        {1011, "Button", "Stop", 43, 303, 78, 34},
        {1008, "Static", "Source path", 17, 115, 50, 13},
        {1001, "Edit", "", 241, 43, 325, 14},
        {1002, "Static", "Current file:", 186, 43, 55, 13},
        {1003, "Edit", "", 240, 23, 41, 14},
        {1004, "Static", "Total files:", 183, 23, 50, 11},
        {1005, "Edit", "", 389, 23, 41, 14},
        {1006, "Static", "Duplicated found:", 295, 23, 89, 10},
        {1007, "Button", "Options", 7, 7, 157, 92},
        {1009, "Static", "Dest path (duplicated)", 15, 235, 72, 8},
        {1012, "Edit", "", 15, 252, 145, 45},
        {1013, "Edit", "", 16, 144, 130, 38},
        {1014, "Button", "Look in subfolders", 15, 23, 72, 13},
        {1017, "Static", "", 553, 20, 20, 20},
        {1018, "Button", "Look hidden files", 92, 23, 67, 13},
        {1019, "SysListView32", "", 167, 68, 409, 254},
        {1021, "Static", "Look for file: *. (comma separated ext)", 15, 43, 71, 17},
        {1022, "Edit", "", 90, 43, 70, 15},
        {1025, "Edit", "", 289, 325, 41, 14},
        {1026, "Static", "Moved/Deleted files:", 193, 329, 89, 10},
        {1024, "Button", "Comparison", 15, 65, 140, 29},
        {1029, "Button", "By name", 23, 78, 42, 11},
        {1030, "Button", "By content", 99, 77, 42, 11},
        {1000, "Button", "Statistic", 7, 7, 569, 57},
        {1032, "MfcMenuButton", "Actions on found", 73, 194, 85, 25},
        {1033, "Button", "Select All(keep the first)", 427, 326, 147, 15},
        {1015, "Button", "Add\nsource path", 110, 104, 50, 34},
        {1034, "Button", "CANC", 150, 144, 9, 36},
    };
    // The size check comes first; if it fails the test stops, so the loop never indexes past the
    // end of controls.
    QCOMPARE(tpl.controls.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const ControlTemplate& c = tpl.controls[i];
        const Row& r = rows[i];
        // Labels each failure with index and id, for example "control 3 (1001)".
        const QString where = QStringLiteral("control %1 (%2)").arg(i).arg(r.id);
        QVERIFY2(c.id == r.id, qPrintable(where));
        QVERIFY2(qstrcmp(c.className, r.className) == 0, qPrintable(where));
        QVERIFY2(QString::fromUtf8(c.text) == QString::fromUtf8(r.text), qPrintable(where));
        QVERIFY2(QRect(c.x, c.y, c.cx, c.cy) == QRect(r.x, r.y, r.cx, r.cy), qPrintable(where));
        // Only these two bits are required; any other style bits a control carries are ignored by
        // the mask.
        QVERIFY2((c.style & (WS_CHILD | WS_VISIBLE)) == (WS_CHILD | WS_VISIBLE), qPrintable(where));
    }
}

void TemplateTest::aboutTemplate() {
    const DialogTemplate& tpl = Template(kAboutTemplateId);
    QCOMPARE(QString::fromUtf8(tpl.caption), QStringLiteral("About..."));
    QCOMPARE(QSize(tpl.cx, tpl.cy), QSize(235, 70));
    QCOMPARE(tpl.controls.size(), 4u);
    // The icon carries kNoControlId; the count check above keeps i within the four entries of ids.
    const int ids[] = {kNoControlId, 1017, 1016, kIdOk};
    for (std::size_t i = 0; i < tpl.controls.size(); ++i) {
        QCOMPARE(tpl.controls[i].id, ids[i]);
    }
    // SS_TYPEMASK keeps only the static's type bits, so other static styles do not affect the
    // comparison.
    QCOMPARE(tpl.controls[0].style & SS_TYPEMASK, SS_ICON);
    QCOMPARE(tpl.controls[0].iconId, kAppIconId);
    QCOMPARE(QRect(tpl.controls[1].x, tpl.controls[1].y, tpl.controls[1].cx, tpl.controls[1].cy),
             QRect(40, 10, 188, 37));
    QCOMPARE(QString::fromUtf8(tpl.controls[3].text), QStringLiteral("OK"));
    QCOMPARE(tpl.controls[3].style & BS_TYPEMASK, BS_DEFPUSHBUTTON);
}

// kNoControlId is skipped because more than one control may carry it; any other id seen twice
// fails, naming that id.
void TemplateTest::idsAreUnique() {
    for (int templateId : {kAboutTemplateId, kMainTemplateId}) {
        QSet<int> seen;
        for (const ControlTemplate& c : Template(templateId).controls) {
            if (c.id == kNoControlId) {
                continue;
            }
            QVERIFY2(!seen.contains(c.id), qPrintable(QString::number(c.id)));
            seen.insert(c.id);
        }
    }
}

void TemplateTest::menuAndStrings() {
    const MenuTemplate* menu = FindMenuTemplate(kActionsMenuId);
    QVERIFY(menu != nullptr);
    QCOMPARE(QString::fromUtf8(menu->popupText), QStringLiteral("Action"));
    QCOMPARE(menu->items.size(), 4u);
    const MenuItemTemplate expected[] = {{32771, "Export to File"},
                                         {32772, "Move to Folder"},
                                         {32773, "Delete"},
                                         {32774, "Move to Trash"}};
    // The count check above keeps i within items.
    for (std::size_t i = 0; i < 4; ++i) {
        QCOMPARE(menu->items[i].commandId, expected[i].commandId);
        QCOMPARE(QString::fromUtf8(menu->items[i].text), QString::fromUtf8(expected[i].text));
    }
    QCOMPARE(LoadTemplateString(102), QStringLiteral("Do you want to export the results?"));
    QCOMPARE(LoadTemplateString(103),
             QStringLiteral("Do you want to move the selected to folder?"));
    QCOMPARE(LoadTemplateString(104), QStringLiteral("Do you want to delete the selected?"));
    QCOMPARE(LoadTemplateString(105),
             QStringLiteral("Do you want to move the selected to the trash?"));
    // An id with no string gives an empty QString rather than an error.
    QVERIFY(LoadTemplateString(106).isEmpty());
    // An id with no dialog template gives null.
    QVERIFY(FindDialogTemplate(101) == nullptr);
}

void TemplateTest::dialogFontIsAGaramond() {
    // QFontInfo reports the font actually matched, not the one requested, so this sees any
    // fallback family.
    const QFont font = TemplateFont(Template(kMainTemplateId));
    const QFontInfo info(font);
    // A real Garamond where one is installed, EB Garamond otherwise; never the
    // generic serif that a plain family lookup falls back to.
    QVERIFY2(info.family().contains(QStringLiteral("Garamond")), qPrintable(info.family()));
    QCOMPARE(info.pointSize(), 10);
    QCOMPARE(info.weight(), 400);
}

// Counts, sizes and digests must read as numbers: every figure stands on the
// baseline at the height of a capital, none is cut to the x-height ("1" as a
// small "I") or hangs below the line (old-style 3, 4, 5, 7 and 9).
void TemplateTest::dialogFontDrawsLiningFigures() {
    QFont font = TemplateFont(Template(kMainTemplateId));
    // At 100 pixels the glyph boxes are large enough for the integer tolerances below to be
    // meaningful.
    font.setPixelSize(100);
    const QFontMetrics metrics(font);
    const QRect capital = metrics.tightBoundingRect(QStringLiteral("H"));
    for (const QChar digit : QStringLiteral("0123456789")) {
        const QRect figure = metrics.tightBoundingRect(QString(digit));
        const QByteArray what = QString(digit).toLatin1();
        // Tops are negative, above the baseline: if "H" has top -70, then -70 * 9 / 10 = -63, so a
        // figure must reach at least 63 pixels up, about 90% of the capital's height.
        QVERIFY2(figure.top() <= capital.top() * 9 / 10, what.constData());
        // Allows 3 pixels below the capital's bottom for overshoot on round figures; a descending
        // old-style figure goes well past that.
        QVERIFY2(figure.bottom() <= capital.bottom() + 3, what.constData());
    }
}

void TemplateTest::builtWidgetsFollowTheTemplate() {
    CMySizingDialog dlg;
    const DialogTemplate& tpl = Template(kMainTemplateId);
    // The map is keyed by id, so its size equalling the control count also shows one widget per
    // control with no id collisions.
    const QMap<int, QWidget*> w = BuildControls(&dlg, tpl);
    QCOMPARE(w.size(), static_cast<qsizetype>(tpl.controls.size()));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Mollwick"));

    // The expected rectangles come from the same DialogRectToPixels conversion, so this checks
    // that the builder uses it with the template font, not specific pixel values.
    const DialogBaseUnits base = BaseUnitsOfFont(TemplateFont(tpl));
    for (const ControlTemplate& c : tpl.controls) {
        QWidget* widget = w.value(c.id);
        QVERIFY(widget != nullptr);
        QCOMPARE(widget->parentWidget(), &dlg);
        QCOMPARE(widget->objectName(), QStringLiteral("c%1").arg(c.id));
        QCOMPARE(widget->property("controlId").toInt(), c.id);
        QCOMPARE(widget->property("templateClass").toString(), QString::fromUtf8(c.className));
        QCOMPARE(widget->geometry(), DialogRectToPixels(c.x, c.y, c.cx, c.cy, base));
        // WA_SetFont means the font was set on the widget itself, not merely inherited from the
        // dialog.
        QVERIFY(widget->testAttribute(Qt::WA_SetFont));
        QCOMPARE(widget->font(), TemplateFont(tpl));
    }

    struct Kind {
        int id;
        const char* qtClass;
        bool enabled;
    };
    // Template class "Button" yields QPushButton, QGroupBox, QCheckBox or QRadioButton depending
    // on the control, so class name alone does not decide the Qt class; 1011 is the only disabled
    // entry listed.
    const Kind kinds[] = {
        {1010, "QPushButton", true}, {1011, "QPushButton", false}, {1007, "QGroupBox", true},
        {1014, "QCheckBox", true},   {1029, "QRadioButton", true}, {1008, "QLabel", true},
        {1017, "QLabel", true},      {1001, "QLineEdit", true},    {1013, "QPlainTextEdit", true},
        {1019, "QTreeView", true},   {1032, "QPushButton", true},
    };
    for (const Kind& k : kinds) {
        // QCOMPARE on two const char* compares the strings, not the pointers.
        QCOMPARE(w[k.id]->metaObject()->className(), k.qtClass);
        QCOMPARE(w[k.id]->isEnabled(), k.enabled);
    }

    // Two default push buttons in the template; the first one is the default.
    QVERIFY(qobject_cast<QPushButton*>(w[1010])->isDefault());
    QVERIFY(!qobject_cast<QPushButton*>(w[1015])->isDefault());
    QCOMPARE(qobject_cast<QPushButton*>(w[1015])->text(), QStringLiteral("Add\nsource path"));

    auto* byName = qobject_cast<QRadioButton*>(w[1029]);
    auto* byContent = qobject_cast<QRadioButton*>(w[1030]);
    // Checking byContent must clear byName, which shows the two radios are exclusive; checking the
    // check box 1014 afterwards must leave byContent set, which shows the check box is outside
    // that group.
    byName->setChecked(true);
    byContent->setChecked(true);
    QVERIFY(!byName->isChecked());
    qobject_cast<QCheckBox*>(w[1014])->setChecked(true);
    QVERIFY(byContent->isChecked());

    auto* current = qobject_cast<QLineEdit*>(w[1001]);
    QVERIFY(current->isReadOnly());
    QVERIFY(!qobject_cast<QLineEdit*>(w[1022])->isReadOnly());
    // The mask drops vertical alignment flags, so only the horizontal centring is compared.
    QCOMPARE(qobject_cast<QLineEdit*>(w[1003])->alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignHCenter);
    auto* sources = qobject_cast<QPlainTextEdit*>(w[1013]);
    QVERIFY(sources->isReadOnly());
    QCOMPARE(sources->lineWrapMode(), QPlainTextEdit::NoWrap);

    auto* list = qobject_cast<QTreeView*>(w[1019]);
    QVERIFY(!list->rootIsDecorated());
    QVERIFY(list->uniformRowHeights());
    QVERIFY(!list->header()->sectionsClickable());
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);

    // The corner icon comes from the compiled-in SVG.
    const QPixmap icon = qobject_cast<QLabel*>(w[1017])->pixmap();
    QVERIFY(!icon.isNull());

    // Tab order is template order.
    QList<int> order;
    // Walks the focus chain from the first control, skipping widgets without a controlId property,
    // such as internal children, and takes exactly as many ids as the template has controls.
    QWidget* next = w[tpl.controls.front().id];
    for (std::size_t i = 0; i < tpl.controls.size(); ++i) {
        while (!next->property("controlId").isValid()) {
            next = next->nextInFocusChain();
        }
        order.append(next->property("controlId").toInt());
        next = next->nextInFocusChain();
    }
    QList<int> expected;
    for (const ControlTemplate& c : tpl.controls) {
        expected.append(c.id);
    }
    QCOMPARE(order, expected);
}

void TemplateTest::builtLayoutIsTheDesignSize() {
    // The builder and the pass measure dialog units with the same font, so a
    // client area of exactly the template's size gives factors of 1 and leaves
    // every control where the template put it.
    for (int templateId : {kAboutTemplateId, kMainTemplateId}) {
        CMySizingDialog dlg;
        const DialogTemplate& tpl = Template(templateId);
        const QMap<int, QWidget*> w = BuildControls(&dlg, tpl);
        // The design size and m_bReady must be set before ResizeChildren, which scales against the
        // design size.
        dlg.m_nDesignCx = tpl.cx;
        dlg.m_nDesignCy = tpl.cy;
        dlg.m_bReady = true;
        // Geometries are recorded before the pass so each widget can be compared with its own
        // starting rectangle.
        QMap<int, QRect> before;
        for (auto it = w.cbegin(); it != w.cend(); ++it) {
            before.insert(it.key(), it.value()->geometry());
        }
        // Passes the dialog's current size, which BuildControls derived from the template's size.
        dlg.ResizeChildren(dlg.width(), dlg.height(), &dlg);
        // QCOMPARE on doubles uses Qt's fuzzy comparison, so tiny rounding error still passes.
        QCOMPARE(dlg.m_dScaleX, 1.0);
        QCOMPARE(dlg.m_dScaleY, 1.0);
        for (auto it = w.cbegin(); it != w.cend(); ++it) {
            QCOMPARE(it.value()->geometry(), before.value(it.key()));
        }
    }
}

// Creates the application object and runs each private slot as a test, in declaration order.
QTEST_MAIN(TemplateTest)
#include "TemplateTest.moc"
