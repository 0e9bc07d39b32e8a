// The converter's console written into memory, for the tests that run the
// converter in their own process.
#pragma once

#include <stdio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/console.h"

namespace zoetra::testing {

// What `body(console)` printed on a console of its own.
template <typename Body>
std::string console_of(Body body) {
  char* text = nullptr;
  std::size_t length = 0;
  std::FILE* stream = ::open_memstream(&text, &length);
  {
    driver::Console console(stream);
    body(console);
  }
  std::fclose(stream);
  std::string result(text, length);
  std::free(text);
  return result;
}

}  // namespace zoetra::testing
