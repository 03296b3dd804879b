#pragma once
// The desktop's clipboard, as text: GTK's CLIPBOARD selection on Linux, a fake in tests. Main thread only.

#include "platform/core/error.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zs::plugins {

class TextClipboard {
public:
    // The text, none when the clipboard holds none (empty, or only images), or why it cannot be read.
    using ReadDone = std::function<void(Result<std::optional<std::string>>)>;

    virtual ~TextClipboard() = default;
    // Calls `done` once, on the main thread, possibly after returning (the owner may be another program).
    virtual void read_text(ReadDone done) = 0;
    // Offers `text` (UTF-8, no NUL) to other programs until something else is copied.
    virtual Result<void> write_text(std::string_view text) = 0;
};

// The clipboard of the desktop this process shows its windows on.
std::shared_ptr<TextClipboard> desktop_clipboard();

} // namespace zs::plugins
