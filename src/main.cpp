#include <cstdio>

// The runtime is not built yet: say so instead of pretending to run.
int main() {
    std::puts("zelk-solen: the desktop runtime is not built yet; nothing to show.");
    return 0;
}
