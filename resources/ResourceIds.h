#pragma once

// Every id of the dialog templates, the actions menu and the string table,
// named once. Window code and tests use these names, never the numbers.

// Controls of the main window (template 102), by id.
inline constexpr int kIdStatisticFrame = 1000;
inline constexpr int kIdCurrentFile = 1001;
inline constexpr int kIdCurrentFileLabel = 1002;
inline constexpr int kIdTotalFiles = 1003;
inline constexpr int kIdTotalFilesLabel = 1004;
inline constexpr int kIdDuplicates = 1005;
inline constexpr int kIdDuplicatesLabel = 1006;
inline constexpr int kIdOptionsFrame = 1007;
inline constexpr int kIdSourceLabel = 1008;
inline constexpr int kIdDestLabel = 1009;
inline constexpr int kIdStart = 1010;
inline constexpr int kIdStop = 1011;
inline constexpr int kIdDestPath = 1012;
inline constexpr int kIdSources = 1013;
inline constexpr int kIdSubfolders = 1014;
inline constexpr int kIdAddSource = 1015;
inline constexpr int kIdCornerIcon = 1017;
inline constexpr int kIdHidden = 1018;
inline constexpr int kIdResults = 1019;
inline constexpr int kIdFilterLabel = 1021;
inline constexpr int kIdExtensions = 1022;
inline constexpr int kIdComparisonFrame = 1024;
inline constexpr int kIdMovedDeleted = 1025;
inline constexpr int kIdMovedDeletedLabel = 1026;
inline constexpr int kIdByName = 1029;
inline constexpr int kIdByContent = 1030;
inline constexpr int kIdActions = 1032;
inline constexpr int kIdSelectAll = 1033;
inline constexpr int kIdClearSources = 1034;

// Controls of the About box (template 100).
inline constexpr int kIdAboutRights = 1016;
inline constexpr int kIdAboutText = 1017;

// Commands of the actions menu (137).
inline constexpr int kCommandExport = 32771;
inline constexpr int kCommandMove = 32772;
inline constexpr int kCommandDelete = 32773;
inline constexpr int kCommandTrash = 32774;

// Questions of the string table.
inline constexpr int kStringAskExport = 102;
inline constexpr int kStringAskMove = 103;
inline constexpr int kStringAskDelete = 104;
inline constexpr int kStringAskTrash = 105;
