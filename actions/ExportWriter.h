#pragma once

#include <string>

#include "engine/ResultModel.h"

// The export file: one line per file of every duplicate group, an empty line
// after each group, ISO 8859-1, CR LF.

// Appends one file line to out and returns it.
std::string& WriteRecordLine(std::string& out, const CFileRecord& record);

// The bytes of the whole export for these results.
std::string FormatExport(const CResultMap& results);

struct ExportOutcome {
    bool succeeded = false;
    int error = 0;  // errno when it did not
};

// Writes the export to path, replacing what was there only once the whole
// text is written: a failure leaves an existing file as it was.
ExportOutcome WriteExportFile(const std::string& path, const CResultMap& results);

// Whether this process may create files in folder: a folder its effective user
// may write to and enter.
bool IsWritableFolder(const std::string& folder);

// Where the window's export goes: "exportSearch.log" in programFolder (the
// executable's, ending in "/") when isWritable says this process may create
// files there, and in fallbackFolder (the user's documents) otherwise. An
// installed program's folder is not the user's to write in.
std::string ChooseExportPath(const std::string& programFolder, const std::string& fallbackFolder,
                             bool (*isWritable)(const std::string&) = &IsWritableFolder);
