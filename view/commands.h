// The commands of zoetra-view, kept apart from main() so that tests can run
// them against streams in memory. Each command defines its row
// (view/command_line.h) beside its body, in a file of its own; the
// dispatcher in view/commands.cpp lists the rows, parses a command line
// against its row, answers --help and reports usage errors, so a command's
// body only does its work.
#pragma once

#include <span>
#include <string_view>

#include "view/command_line.h"

namespace zoetra::view {

// The rows, in the order the program's help lists them.
extern const CommandSpec kCheckCommand;    // check_command.cpp
extern const CommandSpec kInfoCommand;     // info_command.cpp
extern const CommandSpec kExtractCommand;  // extract_command.cpp
extern const CommandSpec kSheetCommand;    // sheet_command.cpp
extern const CommandSpec kPlayCommand;     // play_command.cpp
extern const CommandSpec kExportCommand;   // export_options.cpp

// `args` are the program's arguments without its name. Returns the exit status.
int run_view(std::span<const std::string_view> args, const Streams& streams);

}  // namespace zoetra::view
