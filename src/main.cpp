#include "app/lib/run.hpp"

int main() {
    app::lib::run();
}
