// The load status: the result of loading one picture, and the one error value
// that travels from the Targa reader and the animation writer to the driver,
// which prints its message and ends the run.
#pragma once

#include <string_view>

namespace zoetra {

enum class LoadStatus : int {
  ok = 0,
  cannot_open = -1,
  cannot_allocate = -2,
  unknown_type = -3,
  cannot_read = -4,
  cannot_write = -5,
};

// The console message of a failed status, each beginning and ending with a
// line break; empty for `ok` and for values outside the table.
std::string_view load_status_message(LoadStatus status);

constexpr bool failed(LoadStatus status) { return static_cast<int>(status) < 0; }

}  // namespace zoetra
