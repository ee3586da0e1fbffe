/*
 * Converts quarantine index lines to and from QuarantineEntry: tab-joined UTF-8 fields, with CR LF
 * splitting the index into lines.
 */
#include "quarantine_entry.h"

#include "text.h"

namespace zel::dov {

std::string FormatEntry(const QuarantineEntry& entry) {
    return ToUtf8(entry.id) + "\t" + ToUtf8(entry.originalPath) + "\t" + ToUtf8(entry.virusName) + "\t" + entry.time +
           "\t" + entry.state;
}

bool ParseEntry(const std::string& line, QuarantineEntry* entry) {
    std::vector<std::string> fields;
    size_t field = 0;
    // Each tab closes one field, and the text after the last tab is the final field. For example,
    // "a\tb\tc\td\te" gives five fields, while an empty line gives one and is rejected.
    for (size_t tab; (tab = line.find('\t', field)) != std::string::npos; field = tab + 1)
        fields.push_back(line.substr(field, tab - field));
    fields.push_back(line.substr(field));
    if (fields.size() != 5) return false;
    entry->id = FromUtf8(fields[0]);
    entry->originalPath = FromUtf8(fields[1]);
    entry->virusName = FromUtf8(fields[2]);
    entry->time = fields[3];
    entry->state = fields[4];
    return true;
}

std::vector<std::string> IndexLines(const std::string& index) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < index.size();) {
        // Only CR LF ends a line, so a lone LF stays inside it. With "x\r\n\r\ny", the empty
        // middle line is skipped, giving "x" and "y".
        size_t end = index.find("\r\n", start);
        if (end == std::string::npos) end = index.size();
        if (end > start) lines.push_back(index.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

}  // namespace zel::dov
