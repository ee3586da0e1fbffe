// The restore tool's half of the quarantine store: find an item by its original path,
// write its bytes back to that place, and take the item out of the store.
#include "quarantine_store.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "engine_paths.h"
#include "restore_place.h"
#include "text.h"

namespace zel::dov {
namespace {

struct IndexLine {
    std::wstring id;
    std::wstring originalPath;
    std::string state;
};

std::vector<IndexLine> SplitIndex(const std::string& bytes) {
    std::vector<IndexLine> lines;
    for (const std::string& text : IndexLines(bytes)) {
        std::vector<std::string> fields;
        size_t field = 0;
        for (size_t tab; (tab = text.find('\t', field)) != std::string::npos; field = tab + 1)
            fields.push_back(text.substr(field, tab - field));
        fields.push_back(text.substr(field));
        IndexLine line;
        if (fields.size() == 5) {
            line.id = FromUtf8(fields[0]);
            line.originalPath = FromUtf8(fields[1]);
            line.state = fields[4];
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

RestoreOutcome RestoreFromQuarantine(const std::wstring& originalPath) {
    QuarantineIndexLock hold;
    std::string index;
    if (!ReadFileContent(QuarantineIndexPath(), index)) return RestoreOutcome::NotInQuarantine;
    std::vector<IndexLine> lines = SplitIndex(index);
    auto item = lines.rend();
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->state == "stored" && SameName(line->originalPath, originalPath)) {
            item = line;
            break;
        }
    }
    if (item == lines.rend()) return RestoreOutcome::NotInQuarantine;
    const std::wstring itemFile = ItemPath(item->id);
    std::string content;
    if (!ReadFileContent(itemFile, content)) return RestoreOutcome::Failed;
    const RestoreOutcome outcome = WriteToOriginalPlace(originalPath, content);
    if (outcome != RestoreOutcome::Restored) return outcome;

    ReplaceListedLine(item->id, std::string());
    DeleteFileW(itemFile.c_str());
    return RestoreOutcome::Restored;
}

}  // namespace zel::dov
