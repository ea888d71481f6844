/*
 * Holds the dialog, menu and string tables as constexpr data and hands them out by resource id.
 * Each dialog template reaches its control array through a span, so the array's order is the
 * controls' order. The Find functions return pointers into static storage or null.
 * LoadTemplateString scans its table and converts the UTF-8 text, and IconResourcePath registers
 * the compiled-in Qt resources on its first call before building a path.
 */
#include "resources/DialogTemplates.h"

#include <array>

namespace {

// Every control row starts from these bits, so each control is a visible child; the Stop button is
// the only one that also starts disabled.
constexpr std::uint32_t kChild = WS_CHILD | WS_VISIBLE;

// The About box.
constexpr std::array kAboutControls = {
    ControlTemplate{kNoControlId, "Static", "", 11, 17, 20, 20, kChild | SS_ICON, 0, kAppIconId},
    ControlTemplate{kIdAboutText, "Static", "Mollwick", 40, 10, 188, 37,
                    kChild | SS_LEFT | SS_NOPREFIX | WS_GROUP, 0},
    ControlTemplate{kIdAboutRights, "Static", "© 2026 The Mollwick developers", 7, 55, 130, 8,
                    kChild | SS_LEFT | WS_GROUP, 0},
    ControlTemplate{kIdOk, "Button", "OK", 178, 47, 50, 16,
                    kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 0},
};

// Shared by the main window's plain labels, each carrying WS_GROUP as the About box's statics do.
constexpr std::uint32_t kLabel = kChild | SS_LEFT | WS_GROUP;
// The style of the three counter fields (total, duplicates, moved or deleted): read-only, centred,
// digits only, bordered and reachable by Tab.
constexpr std::uint32_t kCountField =
    kChild | ES_READONLY | ES_CENTER | ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;

// The main window.
constexpr std::array kMainControls = {
    ControlTemplate{kIdStart, "Button", "Start", 15, 189, 50, 34,
                    kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0},
    ControlTemplate{kIdStop, "Button", "Stop", 43, 303, 78, 34,
                    kChild | BS_PUSHBUTTON | WS_DISABLED | WS_TABSTOP, 0},
    ControlTemplate{kIdSourceLabel, "Static", "Source path", 17, 115, 50, 13, kLabel, 0},
    ControlTemplate{kIdCurrentFile, "Edit", "", 241, 43, 325, 14,
                    kChild | ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0},
    ControlTemplate{kIdCurrentFileLabel, "Static", "Current file:", 186, 43, 55, 13, kLabel,
                    WS_EX_TRANSPARENT},
    ControlTemplate{kIdTotalFiles, "Edit", "", 240, 23, 41, 14, kCountField, 0},
    ControlTemplate{kIdTotalFilesLabel, "Static", "Total files:", 183, 23, 50, 11, kLabel,
                    WS_EX_TRANSPARENT},
    ControlTemplate{kIdDuplicates, "Edit", "", 389, 23, 41, 14, kCountField, 0},
    ControlTemplate{kIdDuplicatesLabel, "Static", "Duplicated found:", 295, 23, 89, 10, kLabel,
                    WS_EX_TRANSPARENT},
    ControlTemplate{kIdOptionsFrame, "Button", "Options", 7, 7, 157, 92, kChild | BS_GROUPBOX, 0},
    ControlTemplate{kIdDestLabel, "Static", "Dest path (duplicated)", 15, 235, 72, 8, kLabel, 0},
    ControlTemplate{kIdDestPath, "Edit", "", 15, 252, 145, 45,
                    kChild | ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0},
    ControlTemplate{kIdSources, "Edit", "", 16, 144, 130, 38,
                    kChild | ES_MULTILINE | ES_READONLY | ES_WANTRETURN | ES_AUTOHSCROLL |
                        WS_BORDER | WS_TABSTOP,
                    0},
    ControlTemplate{kIdSubfolders, "Button", "Look in subfolders", 15, 23, 72, 13,
                    kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 0},
    ControlTemplate{kIdCornerIcon, "Static", "", 553, 20, 20, 20,
                    kChild | SS_ICON | SS_NOTIFY | SS_CENTERIMAGE, 0, kCornerIconId},
    ControlTemplate{kIdHidden, "Button", "Look hidden files", 92, 23, 67, 13,
                    kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 0},
    ControlTemplate{kIdResults, "SysListView32", "", 167, 68, 409, 254,
                    kChild | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP,
                    0},
    ControlTemplate{kIdFilterLabel, "Static", "Look for file: *. (comma separated ext)", 15, 43, 71,
                    17, kLabel, 0},
    ControlTemplate{kIdExtensions, "Edit", "", 90, 43, 70, 15,
                    kChild | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0},
    ControlTemplate{kIdMovedDeleted, "Edit", "", 289, 325, 41, 14, kCountField, 0},
    ControlTemplate{kIdMovedDeletedLabel, "Static", "Moved/Deleted files:", 193, 329, 89, 10,
                    kLabel, WS_EX_TRANSPARENT},
    ControlTemplate{kIdComparisonFrame, "Button", "Comparison", 15, 65, 140, 29,
                    kChild | BS_GROUPBOX, 0},
    ControlTemplate{kIdByName, "Button", "By name", 23, 78, 42, 11, kChild | BS_AUTORADIOBUTTON, 0},
    ControlTemplate{kIdByContent, "Button", "By content", 99, 77, 42, 11,
                    kChild | BS_AUTORADIOBUTTON, 0},
    ControlTemplate{kIdStatisticFrame, "Button", "Statistic", 7, 7, 569, 57, kChild | BS_GROUPBOX,
                    0},
    ControlTemplate{kIdActions, "MfcMenuButton", "Actions on found", 73, 194, 85, 25,
                    kChild | BS_PUSHBUTTON | WS_TABSTOP, 0},
    ControlTemplate{kIdSelectAll, "Button", "Select All(keep the first)", 427, 326, 147, 15,
                    kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 0},
    ControlTemplate{kIdAddSource, "Button", "Add\nsource path", 110, 104, 50, 34,
                    kChild | BS_DEFPUSHBUTTON | BS_MULTILINE | WS_TABSTOP, 0},
    ControlTemplate{kIdClearSources, "Button", "CANC", 150, 144, 9, 36,
                    kChild | BS_PUSHBUTTON | BS_MULTILINE | WS_TABSTOP, 0},
};

// The fields run id, caption, x, y, width, height, font face, point size, weight, style, extended
// style, then the controls: a 235 by 70 box in 8-point MS Shell Dlg at the face's normal weight.
constexpr DialogTemplate kAboutTemplate{
    kAboutTemplateId,
    "About...",
    0,
    0,
    235,
    70,
    "MS Shell Dlg",
    8,
    0,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
    0,
    kAboutControls,
};

// 580 by 350 dialog units in 10-point Garamond at weight 400; unlike the About box it is visible
// from the start, centred, and marked as an application window.
constexpr DialogTemplate kMainTemplate{
    kMainTemplateId,
    "Mollwick",
    0,
    0,
    580,
    350,
    "Garamond",
    10,
    400,
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_CENTER | DS_SETFONT,
    WS_EX_APPWINDOW | WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE,
    kMainControls,
};

// The array order is the order of the popup's items.
constexpr std::array kActionItems = {
    MenuItemTemplate{kCommandExport, "Export to File"},
    MenuItemTemplate{kCommandMove, "Move to Folder"},
    MenuItemTemplate{kCommandDelete, "Delete"},
    // Ours: recoverable, where Delete is not.
    MenuItemTemplate{kCommandTrash, "Move to Trash"},
};

// The one menu: a popup captioned Action holding the four items above.
constexpr MenuTemplate kActionsMenu{kActionsMenuId, "Action", kActionItems};

// One row of the string table: a resource id and its UTF-8 text.
struct StringEntry {
    int id;
    const char* text;
};

// Searched by a linear scan, so if two rows shared an id the first would win.
constexpr std::array kStrings = {
    StringEntry{kStringAskExport, "Do you want to export the results?"},
    StringEntry{kStringAskMove, "Do you want to move the selected to folder?"},
    StringEntry{kStringAskDelete, "Do you want to delete the selected?"},
    StringEntry{kStringAskTrash, "Do you want to move the selected to the trash?"},
};

}  // namespace

// The pointers refer to namespace-scope constants and stay valid for the life of the program; any
// id but the two known templates gives null.
const DialogTemplate* FindDialogTemplate(int id) {
    switch (id) {
        case kAboutTemplateId:
            return &kAboutTemplate;
        case kMainTemplateId:
            return &kMainTemplate;
        default:
            return nullptr;
    }
}

// Only the actions menu exists, so any other id gives null.
const MenuTemplate* FindMenuTemplate(int id) {
    return id == kActionsMenuId ? &kActionsMenu : nullptr;
}

// Four entries make a linear scan enough; the stored UTF-8 is converted to a QString here.
QString LoadTemplateString(int id) {
    for (const StringEntry& entry : kStrings) {
        if (entry.id == id) {
            return QString::fromUtf8(entry.text);
        }
    }
    return QString();
}

// Q_INIT_RESOURCE must be used outside any namespace.
static void RegisterCompiledResources() {
    // The argument is the base name of the compiled resource collection and must match it, or the
    // program will not link.
    Q_INIT_RESOURCE(mollwick);
}

// The function-local static runs the registration once, on the first call, even when several
// threads call at once; the comma expression lets a void call initialise it.
QString IconResourcePath(int iconId) {
    // The resources live in a static library: nothing would pull their object
    // file into the program unless something names it, which this call does.
    static const bool registered = (RegisterCompiledResources(), true);
    (void)registered;
    // Both known icons use the id as the file name: kAppIconId 128 gives :/icons/128.svg and
    // kCornerIconId 133 gives :/icons/133.svg. Registration has already run, even for an unknown
    // id.
    switch (iconId) {
        case kAppIconId:
        case kCornerIconId:
            return QStringLiteral(":/icons/%1.svg").arg(iconId);
        default:
            return QString();
    }
}
