/*
 * Holds the non-template steps the envelope templates share: the error member that opens every
 * answer, and the compact request text.
 */
#include "json/envelope_documents.h"

namespace zel {

HRESULT BeginAnswerDocument(JsonArchive* archive, HRESULT errorCode) {
    const HRESULT hr = archive->Create("root");
    if (hr != 0) return hr;
    CallError error;
    error.error_code = static_cast<int>(errorCode);
    return archive->WriteAt("error", &error);
}

HRESULT WriteCompactWithoutLineFeed(const JsonArchive& archive, std::string* text) {
    std::string compact;
    const HRESULT hr = archive.Document().WriteCompact(&compact);
    if (hr != 0) return hr;
    // Only one final line feed is removed, and an empty text stays empty.
    if (!compact.empty() && compact.back() == '\n') compact.pop_back();
    *text = std::move(compact);
    return 0;
}

}  // namespace zel
