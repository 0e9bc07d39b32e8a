// The program's console texts and the one place that writes them. Every
// message, errors included, goes to standard output; standard error stays
// silent.
#pragma once

#include <array>
#include <cstdio>
#include <string_view>

namespace zoetra::driver {

inline constexpr std::string_view kBanner = "\nZOETRA 1.1\n\n";
inline constexpr std::string_view kVersionLine = "ZOETRA 1.1\n";
inline constexpr std::string_view kUsage =
    "Usage:  ZOETRA [?] filespec[.TGA] [outfilename[.FLI]] /pp /speed=n /dither";
inline constexpr std::string_view kInvalidSpeed = "Invalid /speed=n option.";
inline constexpr std::string_view kCompressing = "compressing... \n";

inline constexpr std::array<std::string_view, 8> kHelpLines = {
    "                   ZOETRA - 32,768 Color Animation Maker",
    " ",
    "  ZOETRA produces 15bit (HiColor) format animations for use with the KINOVA",
    "HiColor Animation viewer.  ZOETRA will produce 15bit HiColor animations from",
    "a series of 15, 16 and 24 bit Targa(tm) images. ZOETRA requires a 386 computer",
    "with 2Mb of memory.",
    " ",
    kUsage,
};

class Console {
 public:
  explicit Console(std::FILE* out) : out_(out) {}

  // Flushed at once, so that "Reading ..." shows while its picture loads.
  void print(std::string_view text);

  void banner() { print(kBanner); }
  // "Reading %s "
  void reading(std::string_view name);
  void compressing() { print(kCompressing); }
  // Clears the screen first only on a terminal: a pipe or a file gets the
  // lines alone.
  void help_screen();

 private:
  std::FILE* out_;
};

}  // namespace zoetra::driver
