// zoetra-view: reads animation files back. The commands live in
// view/commands.h and a file each; this entry only wires them to the process.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <new>
#include <string_view>
#include <vector>

#include "common/workers.h"
#include "view/commands.h"
#include "view/descriptor_output.h"

namespace {

using namespace zoetra::view;

int run(int argc, char** argv, std::ostream& out) {
  // A program started with no name at all gets no arguments either.
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Progress is for people watching; logs and pipes get none.
  const bool terminal = isatty(fileno(stderr)) != 0;
  const Streams streams{out, std::cerr, terminal ? &std::cerr : nullptr};
  return run_view(args, streams);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // Under a limit on the address space each thread's own pool of memory
  // (64 MB of it reserved, with glibc) would take more of it than the work
  // does: the threads share a few pools instead.
  if (zoetra::address_space_left()) mallopt(M_ARENA_MAX, 2);
#endif
  DescriptorOutput standard_output(STDOUT_FILENO);
  std::ostream out(&standard_output);
  int status = kExitFailure;
  try {
    status = run(argc, argv, out);
  } catch (const std::bad_alloc&) {
    // A file of up to 2 GiB is read whole; a machine short of that much ends here.
    out.flush();
    status = report(Streams{out, std::cerr}, Error{"out of memory", Cause::out_of_memory});
  }
  // Every result is on its way, or the program says why not.
  if (const Status written = standard_output.finish(); !written) {
    return report(Streams{out, std::cerr}, written.error());
  }
  return status;
}
