/*
 * Fills a Startup with the program's own manifest builder, thread runner and plugins, then hands
 * over to the overload taking it.
 */
#include "app/lib/run.hpp"

#include "app/lib/plugins.hpp"
#include "app/manifest/build_app_manifest.hpp"

namespace app::lib {

void run(zs::BackendFactory backend) {
    run(Startup{
        .build_manifest = [] { return zs::application_spec(app::manifest::build_app_manifest({})); },
        .run_thread = zs::run_on_named_thread,
        .register_plugins = register_plugins,
        .backend = std::move(backend),
    });
}

} // namespace app::lib
