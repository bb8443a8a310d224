// vn: the Varn search command (entry point).
#include "driver.h"

int main(int argc, char** argv) {
    return vn::RunSearch(argc, argv);
}
