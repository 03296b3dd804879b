/*
 * Supplies the fallbacks a backend inherits: ending the process and refusing status items.
 */
#include "platform/app/runtime.hpp"

#include "platform/core/process.hpp"

namespace zs {

void Runtime::end_process(int status) {
    // Unqualified, the name would find this method again and recurse.
    zs::end_process(status);
}

Result<std::string> Runtime::build_tray(TrayOptions) {
    return fail_message("status items are not available");
}

} // namespace zs
