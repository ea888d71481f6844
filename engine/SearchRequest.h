#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/FinderMessages.h"
#include "engine/ResultModel.h"
#include "engine/SearchFilters.h"
#include "platform/MessagePort.h"

class CFinderThread;

namespace mollwick {

// One search as the window or the command line asks for it. The worker keeps
// its own request fields, named as the program's design names them;
// WriteSearchRequest is the one place that fills them, and derives what
// follows from the request, while the worker is idle.
struct SearchRequest {
    std::vector<std::string> folders;  // the worker gets them as one source list
    std::string extensions = "*";      // as typed; normalised on the way in
    std::int32_t compareMode = COMPARE_BY_CONTENT;
    bool subfolders = false;
    bool hidden = false;
    // What only the command line asks for; the window leaves them as they are.
    bool followLinks = false;
    bool readEveryFile = false;
    SearchFilters filters{};
    bool reportUnreadable = false;
    // The digest cache's file; empty: none. Both front ends use the default.
    std::string digestCache{};
};

// The source list the worker reads: CR LF before each folder.
std::string SourceList(const std::vector<std::string>& folders);

// The extension filter as the worker takes it: an empty text is "*", then one
// leading "." goes (so ".*" is "*" and "." is empty).
std::string NormaliseExtensions(const std::string& text);

// Writes the request onto the worker, with the results it fills and the port
// it reports to. Only while the worker is idle.
void WriteSearchRequest(CFinderThread& worker, const SearchRequest& request, CResultMap& results,
                        MessagePort& port);

}  // namespace mollwick
