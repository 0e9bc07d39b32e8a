// The one way the viewer fails: a function that can fail returns a Result,
// which holds either its value or an Error whose message is ready to print
// ("cannot open 'x.fli': No such file or directory"). The command that gets
// it decides where the message goes and with what status.
#pragma once

#include <string>

#include "common/result.h"

namespace zoetra::view {

struct Error {
  std::string message;

  friend bool operator==(const Error&, const Error&) = default;
};

template <typename T>
using Result = zoetra::Result<T, Error>;

using Status = Result<void>;

}  // namespace zoetra::view
