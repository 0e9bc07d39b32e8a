// The program entry: parse the command line, run the batch, and report how
// it ended. This is the one place that prints an error and picks the exit
// status.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "driver/batch.h"
#include "driver/console.h"
#include "driver/options.h"
#include "driver/run_plan.h"

namespace {

using namespace zoetra::driver;

constexpr int kFinished = 0;
constexpr int kFailed = 1;

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

int run(int argc, char** argv) {
  Console console(stdout, stderr);
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto fail = [&](Console& on, const Error& error) {
    report(on, error);
    if (error.cause == Cause::usage && looks_shell_expanded(arguments)) {
      on.error(std::string(kShellExpanded) + "\n");
    }
    return kFailed;
  };
  const ParseOutcome parsed = parse_command_line(arguments);
  if (!parsed) return fail(console, parsed.error());
  return std::visit(Overloaded{
                        [&](const Options& options) {
                          console.quiet(options.quiet);
                          const Result<void> ran = run_batch(options, console);
                          return ran ? kFinished : fail(console, ran.error());
                        },
                        [&](const ShowHelp& help) {
                          if (help.exit_status == 0) {
                            console.print(kHelp);
                          } else {
                            console.help_screen();
                          }
                          return help.exit_status;
                        },
                        [&](const ShowVersion&) {
                          console.print(kVersionLine);
                          return kFinished;
                        },
                    },
                    *parsed);
}

// The run never depends on its console. A closed standard descriptor would
// be taken by the next file opened, the animation among them, and the
// progress lines written into it; a reader that goes away early would end
// the run with SIGPIPE. Console writes that fail are simply lost.
void detach_from_console() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // The lowest free descriptor: this one.
      (void)::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  detach_from_console();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // The program's edge: what the standard library throws for want of
    // memory anywhere in the run.
    Console console(stdout, stderr);
    report(console, Error{.cause = Cause::out_of_memory});
    return kFailed;
  }
}
