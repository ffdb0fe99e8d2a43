/*
 * Prepares the program heap, then runs the command line on the standard streams.
 */
#include <iostream>

#include "cli/cli.h"
#include "services/program.h"

int main(int argc, char** argv) {
  wl::_programHeapPrepare();
  return wl::cli::run(argc, argv, std::cout, std::cerr);
}
