// The host event: {"root":{"event":<event>}} in compact print (one line with its final
// line feed), posted through the host base library's zel_base_post_event.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "host/zel_base_library.h"
#include "json/json_archive.h"
#include "wire/session_binders.h"

namespace zel {

// `kind` and `target` are passed to the host as they are. The length handed on counts
// the terminating NUL. Returns the host's code, 0xE0000010 when the entry is unbound, or
// the code of the failed build step (nothing is posted then).
template <class Event>
HRESULT PostEvent(uint32_t kind, uint32_t target, const Event* event) {
    JsonArchive archive;
    HRESULT hr = archive.Create("root");
    if (hr == 0) hr = archive.WriteAt("event", event);
    std::string text;
    if (hr == 0) hr = archive.Document().WriteCompact(&text);
    if (hr != 0) return hr;
    return PostHostEvent(kind, target, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

}  // namespace zel
