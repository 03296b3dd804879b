#include "app/lib/run.hpp"
#include "app/lib/version.hpp"

#ifdef ZS_DEV_CAPABILITY
#include "platform/backend/test/test_hooks.hpp"
#endif

int main(int argc, char** argv) {
    if (const auto status = app::lib::answer_version_flag(argc, argv))
        return *status;
#ifdef ZS_DEV_CAPABILITY
    // Development builds only: the gui tests drive the real program through hooks its environment turns on.
    app::lib::run(zs::gtk::test::create_backend_from_environment);
#else
    app::lib::run(zs::create_default_backend);
#endif
}
