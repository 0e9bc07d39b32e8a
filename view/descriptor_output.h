// The program's standard output as a stream whose every write is checked.
// A stream over stdio loses the reason a write failed, and a copy of one
// stream into another that fails half-way sets no error at all; here the
// first failure of any write is kept with its errno, later writes are
// refused, and finish() says whether everything, the close included,
// reached the descriptor.
#pragma once

#include <streambuf>
#include <vector>

#include "view/error.h"

namespace zoetra::view {

class DescriptorOutput final : public std::streambuf {
 public:
  explicit DescriptorOutput(int fd);
  // Writes out what is held, unchecked, unless finish() ran.
  ~DescriptorOutput() override;
  DescriptorOutput(const DescriptorOutput&) = delete;
  DescriptorOutput& operator=(const DescriptorOutput&) = delete;

  // Writes out what is held and closes the descriptor: "cannot write to
  // standard output: REASON" for the first write or close that failed.
  Status finish();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  bool write_held();
  bool write_all(const char* data, std::size_t size);

  int fd_;
  int error_ = 0;  // the first failure's errno
  bool finished_ = false;
  std::vector<char> buffer_;
};

}  // namespace zoetra::view
