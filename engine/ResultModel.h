#pragma once

#include <sys/types.h>

#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "digest/Digest.h"
#include "platform/FileIdentity.h"
#include "platform/FileInfo.h"

namespace mollwick {

// A folder path shared by the records of the files found in it: the files of
// one folder keep one copy of its text between them. It also knows how much
// of it is the source folder as the user named it: an action reaches the file
// through every folder below that without following a link.
class FolderText {
public:
    FolderText() = default;
    FolderText(std::string text, std::size_t rootLength = 0)  // NOLINT: made from any string
        : m_text(std::make_shared<const Shared>(Shared{std::move(text), rootLength})) {}
    FolderText(const char* text) : FolderText(std::string(text)) {}  // NOLINT: as above

    const std::string& str() const { return m_text ? m_text->text : Empty(); }
    operator const std::string&() const { return str(); }  // NOLINT: reads as a string
    bool SameText(std::string_view text, std::size_t rootLength) const {
        return m_text && m_text->text == text && m_text->rootLength == rootLength;
    }
    // The length of the source folder at the start of the text (0: none; an
    // action then follows no link at all).
    std::size_t RootLength() const { return m_text ? m_text->rootLength : 0; }

    friend std::string operator+(const FolderText& folder, const std::string& name) {
        return folder.str() + name;
    }
    friend bool operator==(const FolderText& folder, const std::string& text) {
        return folder.str() == text;
    }
    friend std::ostream& operator<<(std::ostream& out, const FolderText& folder) {
        return out << folder.str();
    }

private:
    struct Shared {
        std::string text;
        std::size_t rootLength;
    };
    static const std::string& Empty();

    std::shared_ptr<const Shared> m_text;
};

}  // namespace mollwick

// One file filed by a search.
struct CFileRecord {
    std::string strName;             // the name without folder, as listed
    std::string strModified;         // local time, "YYYY/MM/DD hh:mm:ss"
    mollwick::FolderText strFolder;  // the folder as the scan reached it, ending in "/"
    std::uint32_t nSize = 0;         // the low 32 bits of the size
    bool bSelected = false;          // marked for the next move or delete
    bool bOtherNames = false;        // the file has more than one hard link
    bool bProtected = false;         // under a folder the command line protects: never acted on

    // What the file was when the search found it. A delete goes ahead only while
    // the file on disk still matches, so a file changed since is never removed.
    mollwick::FileIdentity identity;

    std::string FullPath() const { return strFolder + strName; }
};

// The files of one key: the first found, then the later ones in the order found.
struct CDuplicateGroup {
    std::unique_ptr<CFileRecord> pFirst;
    std::vector<std::unique_ptr<CFileRecord>> others;
    // The copy chosen to stay, one of the above, when the command line chose
    // one; otherwise an action keeps whichever unmarked copy passes its checks.
    const CFileRecord* pKeep = nullptr;

    bool IsDuplicateGroup() const { return !others.empty(); }

    // Visits the files in the order every reader uses: pFirst, then the
    // others in the order found.
    template <class Visit>
    void ForEachFile(Visit&& visit) const {
        if (pFirst) {
            visit(*pFirst);
        }
        for (const auto& other : others) {
            if (other) {
                visit(*other);
            }
        }
    }
};

using CResultMap = std::map<mollwick::Digest, std::unique_ptr<CDuplicateGroup>>;

namespace mollwick {

// Visits every group of duplicates (a group of one file is none), in key order.
template <class Visit>
void ForEachDuplicateGroup(const CResultMap& results, Visit&& visit) {
    for (const auto& [key, group] : results) {
        if (group && group->IsDuplicateGroup()) {
            visit(key, *group);
        }
    }
}

// Visits every file of every group of duplicates, in the order every reader
// uses: groups in key order, each group's files as ForEachFile gives them.
template <class Visit>
void ForEachDuplicateFile(const CResultMap& results, Visit&& visit) {
    ForEachDuplicateGroup(results, [&visit](const Digest&, const CDuplicateGroup& group) {
        group.ForEachFile([&](const CFileRecord& record) { visit(group, record); });
    });
}

}  // namespace mollwick

// Builds the record of a file found at fullPath (its folder followed by
// info.name); the first rootLength characters are its source folder.
std::unique_ptr<CFileRecord> NewFileRecord(const std::string& fullPath, mollwick::FileInfo info,
                                           std::size_t rootLength = 0);

// Frees every group and record; the map stays, empty.
void ClearResults(CResultMap& results);
