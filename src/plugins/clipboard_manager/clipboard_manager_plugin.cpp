/*
 * Registers two main-thread commands, read_text and write_text, that pass text between the page
 * and a shared TextClipboard. Writes are checked while their arguments are read, before the
 * handler runs; reads can only be checked once the text has arrived. Either way the call's
 * resolver carries the outcome back to the page.
 */
#include "plugins/clipboard_manager/clipboard_manager_plugin.hpp"

#include <fmt/format.h>

namespace zs::plugins {

namespace {

struct WriteTextArguments {
    std::string text;
    static WriteTextArguments read(ArgumentReader& args) {
        WriteTextArguments read{.text = args.required<std::string>("text")};
        // The limit counts bytes, not characters: 8388608 bytes pass, one more is refused.
        if (read.text.size() > kMaxClipboardText)
            args.refuse("text", fmt::format("must be at most {} bytes long", kMaxClipboardText));
        // The toolkit hands text on as C strings: a NUL would cut it short unseen.
        else if (read.text.find('\0') != std::string::npos)
            args.refuse("text", "must not hold a NUL character");
        return read;
    }
};

} // namespace

Result<void> ClipboardManagerPlugin::init(const PluginContext& context) {
    // The handlers hold their own shared pointer rather than the plugin, so the clipboard lives as
    // long as they do.
    auto clipboard = m_clipboard;
    if (auto added = context.commands.add(
            context.key("read_text"), CommandThread::Main,
            [clipboard](const CommandCall& call) {
                // The call is captured by copy, since the answer may come after this handler has
                // returned.
                clipboard->read_text([call](Result<std::optional<std::string>> text) {
                    if (!text)
                        call.resolver.reject(text.error().message());
                    else if (!*text)
                        call.resolver.reject("the clipboard holds no text");
                    else if ((*text)->size() > kMaxClipboardText)
                        call.resolver.reject(
                            fmt::format("the clipboard's text is larger than {} bytes", kMaxClipboardText));
                    else
                        call.resolver.resolve(**text);
                });
            });
        !added)
        return added;
    return context.commands.add<WriteTextArguments>(
        context.key("write_text"), CommandThread::Main,
        [clipboard](const CommandCall& call, WriteTextArguments args) {
            if (auto written = clipboard->write_text(args.text); !written)
                call.resolver.reject(written.error().message());
            else
                call.resolver.resolve(nullptr);
        });
}

} // namespace zs::plugins
