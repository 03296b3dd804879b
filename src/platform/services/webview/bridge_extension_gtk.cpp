/*
 * Finds the web-process extension that belongs to the running program and checks it before use.
 * The default directory is derived from the program's own path; verification loads the library
 * there and compares its build id with the one compiled in. The same id goes into the settings
 * handed to the extension.
 */
#include "platform/services/webview/bridge_extension_gtk.hpp"

#include "platform/services/webview/web_extension/bridge_protocol.hpp"

#include <cstring>
#include <dlfcn.h>
#include <glib.h>
#include <memory>
#include <system_error>

namespace zs::gtk {

namespace {

namespace protocol = bridge_protocol;

// unique_ptr skips its deleter for null, so a failed dlopen is never passed to dlclose.
struct LibraryCloser {
    void operator()(void* library) const { dlclose(library); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

// dlerror clears the pending message as it returns it, so it is called once and the result kept.
std::string dl_error() {
    const char* error = dlerror();
    return error ? error : "unknown error";
}

} // namespace

Result<std::filesystem::path> default_web_extension_dir() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return fail_message("the command bridge's web extension cannot be found: the program's own path is "
                            "unknown (" +
                            error.message() + ")");
    return program.parent_path().parent_path() / "lib" / program.filename() / "web-extension";
}

Result<std::filesystem::path> verify_web_extension(const std::filesystem::path& directory) {
    const std::filesystem::path file = directory / protocol::extension_file;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return fail_message("the command bridge's web extension is missing: " + file.string());
    // Loading it here also proves that the web processes can: whatever it needs is here too.
    Library library(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!library)
        return fail_message("the command bridge's web extension cannot be loaded: " + dl_error());
    // The string lies inside the loaded library, so it must be used before `library` goes out of
    // scope and unloads it.
    const auto* build = static_cast<const char*>(dlsym(library.get(), protocol::build_id_symbol));
    if (!build)
        return fail_message("the command bridge's web extension " + file.string() + " names no build");
    // The message quotes at most 80 bytes of the foreign id.
    if (std::strcmp(build, ZS_WEB_EXTENSION_BUILD_ID) != 0)
        return fail_message("the command bridge's web extension " + file.string() + " is of build " +
                            std::string(build, strnlen(build, 80)) + ", not of this program's build " +
                            ZS_WEB_EXTENSION_BUILD_ID);
    return file;
}

GVariant* web_extension_settings(bool with_global_object) {
    return g_variant_new(protocol::settings_format, ZS_WEB_EXTENSION_BUILD_ID,
                         with_global_object ? TRUE : FALSE);
}

} // namespace zs::gtk
