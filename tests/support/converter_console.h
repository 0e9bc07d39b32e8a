// The converter's console texts as its tests expect them, written out here
// once rather than taken from the program, so that a changed message fails
// the tests instead of changing them.
#pragma once

#include <string>
#include <string_view>

namespace zoetra::testing {

inline constexpr std::string_view kBanner = "\nZOETRA 1.1\n\n";
// The usage line, without its line end.
inline constexpr std::string_view kUsage =
    "Usage:  ZOETRA [?] filespec[.TGA] [outfilename[.FLI]] /pp /speed=n /dither";

inline constexpr std::string_view kCannotOpen = "\nCan't open file.\n";
inline constexpr std::string_view kUnknownType = "\nUnknown file type.\n";
inline constexpr std::string_view kCannotRead = "\nCan't read file.\n";
inline constexpr std::string_view kCannotWrite = "\nCan't write file.\n";

// The progress line of one picture.
inline std::string reading(const std::string& name) {
  return "Reading " + name + " compressing... \n";
}

}  // namespace zoetra::testing
