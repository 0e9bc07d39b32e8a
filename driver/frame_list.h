// The frame list: every regular file that matches the input pattern,
// sorted into the order of the animation.
//
// Names on disk keep their case. The last component of the input pattern
// ("*" and "?" wildcards) matches names without regard to case, and a
// directory part that does not exist as written is looked up the same way. Each entry is the
// directory as found followed by the file's own name. Names beginning with "." are hidden and never
// match.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zoetra::driver {

inline constexpr std::size_t kMaxFrames = 1600;
inline constexpr std::string_view kTooManyFiles = "Too many input files (at most 1600).";

// --- pure pieces -----------------------------------------------------------

// "*" matches any run of characters (none included), "?" exactly one; every
// other character matches itself in either case (ASCII letters only).
bool wildcard_match(std::string_view pattern, std::string_view name);

// The order of the animation: by the names in capitals, byte by byte, so
// FRAME10 comes before FRAME2 and F1.TGA before F10.TGA ("." sorts before
// the digits); names equal in capitals by their bytes.
bool entry_before(std::string_view left, std::string_view right);

// With `by_number`, the order of --sort=number instead: by the last number
// in each file's name (its digits read as a whole number, however many), so
// frame2 comes before frame10; names without a number come first, and those
// and names of equal numbers keep the order above.
void sort_frame_list(std::vector<std::string>& entries, bool by_number = false);

// Two neighbours of the list in the order above, `first` before `second`,
// whose numbers have different widths and come the other way round by
// number (FRAME10.TGA before FRAME2.TGA); none when there are no such two.
struct NumberOrderSlip {
  std::string first;
  std::string second;
};
std::optional<NumberOrderSlip> number_order_slip(const std::vector<std::string>& sorted);

// The warning printed before such a run, naming the option that sorts by
// number as `sort_option`.
std::string number_order_warning(const NumberOrderSlip& slip,
                                 std::string_view sort_option = "--sort=number");

struct SplitPath {
  std::string_view directory;  // empty or ending in "/"
  std::string_view name;       // the last component
};
SplitPath split_path(std::string_view path);

// --- directory search --------------------------------------------------------

// `directory` is empty (the working directory) or ends in "/". Each component
// that does not exist as written is replaced by a directory of the same name
// in other case, the first of them in byte order; one that matches nothing
// stays as written.
std::string resolve_directory(std::string_view directory);

// Every match, sorted; the limit of kMaxFrames is the caller's to check, once
// the output has been left out. A directory that cannot be read gives an
// empty list.
std::vector<std::string> find_frame_list(std::string_view input_pattern);

}  // namespace zoetra::driver
