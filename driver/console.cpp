/*
 * Writes the console texts to the output and error streams, flushing so that text appears on a
 * terminal in the order of the calls.
 */
#include "driver/console.h"

#include <unistd.h>

#include <string>

namespace zoetra::driver {

namespace {
constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";
}  // namespace

void Console::print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void Console::error(std::string_view text) {
  std::fflush(out_);
  std::fwrite(text.data(), 1, text.size(), err_);
  std::fflush(err_);
}

void Console::reading(std::string_view name) {
  if (quiet_) return;
  // Eight is the length of "Reading " with its space. These pieces may wait in the stream's buffer
  // until the print below flushes them together with the closing space.
  std::fwrite("Reading ", 1, 8, out_);
  std::fwrite(name.data(), 1, name.size(), out_);
  print(" ");
}

void Console::failed_picture(std::string_view name, bool shown) {
  if (!quiet_) {
    if (!shown) reading(name);
  } else if (!name.empty()) {
    // Appended piece by piece, not added up: GCC 12 -Wrestrict.
    std::string line = "Reading ";
    line.append(name).append(" ");
    error(line);
  }
}

void Console::help_screen() {
  if (isatty(fileno(out_)) == 1) std::fwrite(kClearScreen.data(), 1, kClearScreen.size(), out_);
  for (const std::string_view line : kHelpLines) {
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
  }
  std::fflush(out_);
}

}  // namespace zoetra::driver
