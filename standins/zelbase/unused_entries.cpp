// The entries of the base library that no plug-in of this suite calls: present so that a
// plug-in's binding finds the whole table, each answering "not implemented".
#include "zelbase_exports.h"
#include "zelbase_state.h"

// Each expansion defines an exported function with no parameters that answers kNotImplemented
// (E_NOTIMPL). Its body never reads any argument a caller passes.
#define ZELBASE_UNUSED(name) \
    ZELBASE_EXPORT name() { return zelbase::kNotImplemented; }

extern "C" {
// Adding an entry takes one line. An entry that gets a real definition in another file must be
// taken off this list, or the link finds two definitions of the same C name.
ZELBASE_UNUSED(zel_base_register_unhandled_exception_filter)
ZELBASE_UNUSED(zel_base_unregister_unhandled_exception_filter)
ZELBASE_UNUSED(zel_base_set_crash_post_option)
ZELBASE_UNUSED(zel_base_notify_activity)
ZELBASE_UNUSED(zel_base_open_config_key)
ZELBASE_UNUSED(zel_base_delete_config_key)
ZELBASE_UNUSED(zel_base_enum_config_key)
ZELBASE_UNUSED(zel_base_register_event_notify)
ZELBASE_UNUSED(zel_base_unregister_event_notify)
ZELBASE_UNUSED(zel_base_register_uri_dispatch)
ZELBASE_UNUSED(zel_base_unregister_uri_dispatch)
ZELBASE_UNUSED(zel_base_stop_http)
ZELBASE_UNUSED(zel_base_resume_http)
ZELBASE_UNUSED(zel_base_register_web_path)
ZELBASE_UNUSED(zel_base_unregister_web_path)
ZELBASE_UNUSED(zel_base_stop_ipc)
ZELBASE_UNUSED(zel_base_resume_ipc)
ZELBASE_UNUSED(zel_base_create_job)
ZELBASE_UNUSED(zel_base_create_job_as_thread_token)
ZELBASE_UNUSED(zel_base_set_and_run_control_cpu_job)
ZELBASE_UNUSED(zel_base_set_and_run_user_away_job)
ZELBASE_UNUSED(zel_base_run_job)
ZELBASE_UNUSED(zel_base_stop_job)
ZELBASE_UNUSED(zel_base_pause_job)
ZELBASE_UNUSED(zel_base_resume_job)
ZELBASE_UNUSED(zel_base_wait_job)
ZELBASE_UNUSED(zel_base_wait_multi_job)
ZELBASE_UNUSED(zel_base_get_job_exit_code)
ZELBASE_UNUSED(zel_base_get_job_status)
ZELBASE_UNUSED(zel_base_close_job)
ZELBASE_UNUSED(zel_base_load_plugin_path)
ZELBASE_UNUSED(zel_base_unload_plugin_path)
ZELBASE_UNUSED(zel_base_system_query_active_user_token)
ZELBASE_UNUSED(zel_base_uncompress_file)
ZELBASE_UNUSED(zel_base_load_plugin)
ZELBASE_UNUSED(zel_base_unload_plugin)
}  // extern "C"
