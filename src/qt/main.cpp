/*
 * Prepares the program heap, then runs the desktop.
 */
#include "qt/desktop.h"
#include "services/program.h"

int main(int argc, char** argv) {
  wl::_programHeapPrepare();
  return wl::qt::desktopMain(argc, argv);
}
