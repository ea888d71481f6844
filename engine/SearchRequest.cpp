/*
 * Turns a search request into the worker's own fields, deriving the source list and the extension
 * filter on the way.
 */
#include "engine/SearchRequest.h"

#include "engine/FinderThread.h"

namespace mollwick {

// {"/a", "/b"} gives "\r\n/a\r\n/b"; no folders give an empty list.
std::string SourceList(const std::vector<std::string>& folders) {
    std::string list;
    for (const std::string& folder : folders) {
        list += "\r\n";
        list += folder;
    }
    return list;
}

std::string NormaliseExtensions(const std::string& text) {
    if (text.empty()) {
        return std::string(1, '*');
    }
    // Only one dot goes: ".txt" gives "txt", ".." gives ".".
    return text.front() == '.' ? text.substr(1) : text;
}

void WriteSearchRequest(CFinderThread& worker, const SearchRequest& request, CResultMap& results,
                        MessagePort& port) {
    worker.m_strSourcePaths = SourceList(request.folders);
    worker.m_strExtensions = NormaliseExtensions(request.extensions);
    // Tested after normalising, so ".*" also counts as every extension.
    worker.m_bAllExtensions = worker.m_strExtensions == "*";
    worker.m_nCompareMode = request.compareMode;
    worker.m_bSubfolders = request.subfolders;
    worker.m_bHiddenFiles = request.hidden;
    worker.m_bFollowLinks = request.followLinks;
    worker.m_bReadEveryFile = request.readEveryFile;
    worker.m_bReportUnreadable = request.reportUnreadable;
    worker.m_filters = request.filters;
    worker.m_strDigestCache = request.digestCache;
    // The worker keeps pointers only: results and port must outlive its use of them.
    worker.m_pResults = &results;
    worker.m_pMainDlg = &port;
}

}  // namespace mollwick
