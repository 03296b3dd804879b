/*
 * Sets up the menu service in one pass: it finds the services it builds on, publishes a PageMenus
 * for others to find, and binds the command names to methods of one MenuState. That state is
 * shared by the command handlers, which hold it through a shared_ptr and are registered for the
 * main thread.
 */
#include "platform/services/menu/menu_commands.hpp"

#include "platform/services/event/event_service.hpp"
#include "platform/services/menu/menu_display.hpp"
#include "platform/services/menu/menu_state.hpp"
#include "platform/services/menu/page_menus.hpp"
#include "platform/services/menu/status_item_menus.hpp"
#include "platform/services/resources/resource_table.hpp"

namespace zs {

using namespace menu_args;

Result<void> MenuCommands::init(const PluginContext& context) {
    const Services& services = context.app.services();
    // Without the resource table init fails at once; the other services are looked up below and
    // handed on without a check here.
    auto table = services.find<ResourceTable>();
    if (!table)
        return fail_message("the menu service needs the resources service");
    auto menus = std::make_shared<PageMenus>(table, context.app.product_name(), services.find<MenuDisplay>(),
                                             services.find<StatusItemMenus>(), services.find<EventService>());
    // Comes before any command is added, so a failure here leaves no menu command registered.
    if (auto provided = context.provide<PageMenus>(menus); !provided)
        return provided;
    auto state = std::make_shared<MenuState>(menus, table);
    CommandRegistry& commands = context.commands;
    // Results are gathered first and checked at the end, so one failed registration does not stop
    // the later ones from being tried.
    std::vector<Result<void>> added;
    // Args is deduced from the method's parameter. Stripping const and the reference gives the
    // plain type the registry is asked for, so a method may take its arguments by value or by
    // const reference.
    auto add = [&]<typename Args>(std::string_view command,
                                  void (MenuState::*run)(const CommandCall&, Args)) {
        added.push_back(commands.add<std::remove_cvref_t<Args>>(
            context.key(command), CommandThread::Main,
            [state, run](const CommandCall& call, std::remove_cvref_t<Args> args) {
                ((*state).*run)(call, std::move(args));
            }));
    };
    add("new", &MenuState::make);
    add("remove", &MenuState::remove);
    add("remove_at", &MenuState::remove_at);
    add("items", &MenuState::items);
    add("get", &MenuState::get);
    add("popup", &MenuState::popup);
    add("set_as_app_menu", &MenuState::set_as_app_menu);
    add("set_as_window_menu", &MenuState::set_as_window_menu);
    add("set_as_windows_menu_for_nsapp", &MenuState::macos_only);
    add("set_as_help_menu_for_nsapp", &MenuState::macos_only);
    add("text", &MenuState::text);
    add("set_text", &MenuState::set_text);
    add("is_enabled", &MenuState::is_enabled);
    add("set_enabled", &MenuState::set_enabled);
    add("is_checked", &MenuState::is_checked);
    add("set_checked", &MenuState::set_checked);
    add("set_accelerator", &MenuState::set_accelerator);
    add("set_icon", &MenuState::set_icon);
    // Append, prepend and insert share one method and differ only in the position: none for the
    // end, 0 for the front, or the page's own.
    added.push_back(commands.add<Items>(
        context.key("append"), CommandThread::Main,
        [state](const CommandCall& call, Items args) { state->insert(call, args, std::nullopt); }));
    added.push_back(
        commands.add<Items>(context.key("prepend"), CommandThread::Main,
                            [state](const CommandCall& call, Items args) { state->insert(call, args, 0); }));
    added.push_back(commands.add<InsertItems>(context.key("insert"), CommandThread::Main,
                                              [state](const CommandCall& call, InsertItems args) {
                                                  state->insert(call, args.items, args.position);
                                              }));
    added.push_back(commands.add(context.key("create_default"), CommandThread::Main,
                                 [state](const CommandCall& call) { state->create_default(call); }));
    // Reports the first failure in order of registration.
    for (auto& result : added)
        if (!result)
            return result;
    return {};
}

} // namespace zs
