// zoetra-view: reads animation files back. The commands live in
// view/commands.cpp; this entry only wires them to the process.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string_view>
#include <vector>

#include "view/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // Progress is for people watching; logs and pipes get none.
  const bool terminal = isatty(fileno(stderr)) != 0;
  const zoetra::view::Console console{std::cout, std::cerr, terminal ? &std::cerr : nullptr};
  const int status = zoetra::view::run_view(args, console);
  std::cout.flush();
  return std::cout.fail() ? zoetra::view::kExitFailure : status;
}
