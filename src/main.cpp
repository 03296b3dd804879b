#include "app/lib/run.hpp"
#include "app/lib/version.hpp"

int main(int argc, char** argv) {
    if (const auto status = app::lib::answer_version_flag(argc, argv))
        return *status;
    app::lib::run();
}
