// Entry point of VEL. The main window and the headless mode are started here.
#include <cstdio>

int main() {
    std::puts("Velmora gateway server: the main window is not built yet; see README.md.");
    return 0;
}
