// A one-line progress counter ("extract: frame 12 of 40") rewritten in place
// with a carriage return. Given no stream it stays silent; the program gives
// it one only when that stream is a terminal.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace zoetra::view {

class Progress {
 public:
  Progress(std::ostream* stream, std::string_view label, std::size_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` frames of `total` are finished. Redraws at most once per percent.
  void update(std::size_t done);
  // Wipes the line so that what follows starts on a clean line.
  void clear();

 private:
  std::ostream* stream_;
  std::string label_;
  std::size_t total_;
  std::size_t last_percent_ = static_cast<std::size_t>(-1);
  std::size_t drawn_width_ = 0;
};

}  // namespace zoetra::view
