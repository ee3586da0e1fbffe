/*
 * Binds the host base library's exported functions by name into a table of slots, and posts host
 * events through one of them. The constructor finds the host module already in the process and
 * resolves each name of kZelBaseEntryNames into the slot of the same index. It keeps the module
 * only when every required slot resolved. The typed accessors read those slots, and PostHostEvent
 * reaches them through the singleton.
 */
#include "host/zel_base_library.h"

namespace zel {

// Must hold exactly kZelBaseSlotCount names in ZelBaseSlot order, since the constructor resolves
// slot i from element i; a misplaced name binds the wrong function type to a slot.
const char* const kZelBaseEntryNames[kZelBaseSlotCount] = {
    "zel_base_init",
    "zel_base_init_client",
    "zel_base_start",
    "zel_base_stop",
    "zel_base_fini",
    "zel_base_get_system_method",
    "zel_base_register_unhandled_exception_filter",
    "zel_base_unregister_unhandled_exception_filter",
    "zel_base_set_crash_post_option",
    "zel_base_notify_activity",
    "zel_base_create_config_key",
    "zel_base_open_config_key",
    "zel_base_close_config_key",
    "zel_base_get_config",
    "zel_base_set_config",
    "zel_base_delete_config_key",
    "zel_base_enum_config_key",
    "zel_base_post_event",
    "zel_base_register_event_notify",
    "zel_base_unregister_event_notify",
    "zel_base_register_uri_dispatch",
    "zel_base_unregister_uri_dispatch",
    "zel_base_stop_http",
    "zel_base_resume_http",
    "zel_base_register_web_path",
    "zel_base_unregister_web_path",
    "zel_base_register_sp_dispatch",
    "zel_base_unregister_sp_dispatch",
    "zel_base_stop_ipc",
    "zel_base_resume_ipc",
    "zel_base_create_job",
    "zel_base_create_job_as_thread_token",
    "zel_base_set_and_run_control_cpu_job",
    "zel_base_set_and_run_user_away_job",
    "zel_base_run_job",
    "zel_base_stop_job",
    "zel_base_pause_job",
    "zel_base_resume_job",
    "zel_base_wait_job",
    "zel_base_wait_multi_job",
    "zel_base_get_job_exit_code",
    "zel_base_get_job_status",
    "zel_base_close_job",
    "zel_base_create_debug_log",
    "zel_base_debug_log",
    "zel_base_close_debug_log",
    "zel_base_load_plugin_path",
    "zel_base_unload_plugin_path",
    "zel_base_system_query_active_user_token",
    "zel_base_uncompress_file",
    "zel_base_load_plugin",
    "zel_base_unload_plugin",
};

ZelBaseLibraryImpl::ZelBaseLibraryImpl() {
    // GetModuleHandleW finds only a module already loaded and takes no reference on it, so no
    // FreeLibrary is needed to balance it.
    HMODULE module = GetModuleHandleW(L"zelbase.dll");
    if (module == nullptr) return;
    for (int slot = 0; slot < kZelBaseSlotCount; ++slot) {
        entries_[slot] = GetProcAddress(module, kZelBaseEntryNames[slot]);
        // Optional slots may stay null. A missing required slot (0 to 4) clears every slot bound
        // so far and leaves module_ null, so the object reads as wholly unbound.
        if (entries_[slot] == nullptr && slot < kZelBaseRequiredSlots) {
            for (FARPROC& entry : entries_) entry = nullptr;
            return;
        }
    }
    module_ = module;
}

HRESULT PostHostEvent(uint32_t kind, uint32_t target, const char* json, uint32_t bytes) {
    const ZelBasePostEventFn post = ZelBaseLibrary::Instance().PostEvent();
    if (post == nullptr) return kZelBaseEntryMissing;
    return post(kind, target, json, bytes);
}

}  // namespace zel
