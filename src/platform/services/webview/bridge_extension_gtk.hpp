#pragma once
// The program's side of the command bridge's web-process extension (web_extension/): where the extension
// is, whether it is this build's own, and the settings the web processes hand it. Safe from any thread.

#include "platform/core/error.hpp"

#include <filesystem>

typedef struct _GVariant GVariant;

namespace zs::gtk {

// The directory of the extension when the runtime's options name none: lib/<program>/web-extension beside
// the directory of the running program, so /usr/bin/zelk-solen finds /usr/lib/zelk-solen/web-extension and
// the build tree's src/zelk-solen finds lib/zelk-solen/web-extension.
Result<std::filesystem::path> default_web_extension_dir();

// The extension in `directory`, once it is known to load and to be of this build; otherwise a message that
// says what is wrong with which file.
Result<std::filesystem::path> verify_web_extension(const std::filesystem::path& directory);

// The extension's initialization data (a floating reference): this build's id and whether pages get the
// global object window.__ZS__.
GVariant* web_extension_settings(bool with_global_object);

} // namespace zs::gtk
