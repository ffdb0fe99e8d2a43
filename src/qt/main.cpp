#include "qt/desktop.h"

int main(int argc, char** argv) { return wl::qt::desktopMain(argc, argv); }
