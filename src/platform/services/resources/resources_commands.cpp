/*
 * Makes one table of resources that pages can release, offers it as a service and adds the command
 * that closes an entry by id.
 */
#include "platform/services/resources/resources_commands.hpp"

#include "platform/services/resources/resource_table.hpp"

namespace zs {

namespace {

struct Close {
    std::uint64_t rid = 0;
    static Close read(ArgumentReader& args) { return {.rid = args.required<std::uint64_t>("rid")}; }
};

} // namespace

Result<void> ResourcesCommands::init(const PluginContext& context) {
    auto table = ResourceTable::create(context.app.services().get<WebViewService>());
    // The command is added only once the table is provided; a failure here ends the start without
    // it.
    if (auto provided = context.provide<ResourceTable>(table); !provided)
        return provided;
    return context.commands.add<Close>(
        context.key("close"), CommandThread::Main, [table](const CommandCall& call, Close args) {
            if (auto closed = table->close(call.webview_label, args.rid); !closed)
                return call.resolver.reject(closed.error().message());
            call.resolver.resolve(nullptr);
        });
}

} // namespace zs
