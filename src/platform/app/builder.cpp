#include "platform/app/builder.hpp"

#include "platform/services/builtin_services.hpp"
#include "platform/services/tray/tray.hpp"

namespace zs {

Builder& Builder::service(std::unique_ptr<Plugin> service) {
    m_services.push_back(std::move(service));
    return *this;
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    m_plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    m_invoke_handler = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    m_setup = std::move(hook);
    return *this;
}

Result<std::unique_ptr<Application>> Builder::build(ApplicationSpec spec, const BackendFactory& backend) {
    auto services = backend(spec.runtime);
    if (!services)
        return fail(services.error());
    auto app = std::make_unique<Application>(std::move(*services), std::move(spec),
                                             with_builtin_services(std::move(m_services)),
                                             std::move(m_invoke_handler), std::move(m_setup));
    if (auto initialised = app->init_services(); !initialised)
        return fail(initialised.error());
    // The declared status item carries no menu and no handler of the program's own.
    if (app->m_spec.status_item)
        if (auto built = build_status_item(app->handle(), *app->m_spec.status_item); !built)
            return fail(built.error());
    // The plugins stay with the builder until their turn: a failure before it leaves them untouched.
    if (auto initialised = app->init_plugins(std::move(m_plugins)); !initialised)
        return fail(initialised.error());
    app->m_commands->close();
    app->install_bridge();
    return app;
}

} // namespace zs
