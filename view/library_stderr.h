// The one place the viewer reads what a library prints. libx264's allocator
// reports a failed allocation only by a line on descriptor 2, whatever the
// log level set, and its encoder then fails with a code that says nothing
// of memory: to tell "out of memory" from any other failure, and to keep
// the line off the program's own standard error, descriptor 2 is held on a
// memory file while such a library runs. Every other library's failures come
// from its return codes.
#pragma once

#include <string>

namespace zoetra::view {

class LibraryStderr {
 public:
  // Holds descriptor 2 from here; without a descriptor to spare, it stays
  // as it is.
  LibraryStderr();
  // Gives descriptor 2 back; lines that are not the library's own (this
  // process's) go on to it.
  ~LibraryStderr();
  LibraryStderr(const LibraryStderr&) = delete;
  LibraryStderr& operator=(const LibraryStderr&) = delete;

  // Whether the library said an allocation failed: from the lines so far.
  bool allocation_failed();

 private:
  void collect();

  int held_ = -1;
  int saved_ = -1;
  long read_ = 0;      // bytes of the memory file looked at
  std::string lines_;  // the library's lines so far
  std::string others_;
};

}  // namespace zoetra::view
