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
    std::string text;  // the line without its CR LF
    std::wstring id;
    std::wstring originalPath;
    std::string state;
};

std::vector<IndexLine> SplitIndex(const std::string& bytes) {
    std::vector<IndexLine> lines;
    for (std::string& text : IndexLines(bytes)) {
        IndexLine line;
        line.text = std::move(text);
        std::vector<std::string> fields;
        size_t field = 0;
        for (size_t tab; (tab = line.text.find('\t', field)) != std::string::npos; field = tab + 1)
            fields.push_back(line.text.substr(field, tab - field));
        fields.push_back(line.text.substr(field));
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
    const std::wstring itemFile = QuarantineDirectory() + L"\\" + item->id + L".qtn";
    std::string content;
    if (!ReadFileContent(itemFile, content)) return RestoreOutcome::Failed;
    const RestoreOutcome outcome = WriteToOriginalPlace(originalPath, content);
    if (outcome != RestoreOutcome::Restored) return outcome;

    std::string rest;
    for (auto line = lines.begin(); line != lines.end(); ++line) {
        if (&*line == &*item) continue;
        rest += line->text + "\r\n";
    }
    ReplaceFileContent(QuarantineIndexPath(), rest);
    DeleteFileW(itemFile.c_str());
    return RestoreOutcome::Restored;
}

}  // namespace zel::dov
