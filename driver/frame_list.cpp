/*
 * Turns an input pattern into a sorted list of file paths and detects when sorting by name has
 * left numbered files out of number order. find_frame_list drives the search: it splits the
 * pattern, settles the directory's case against the disk, filters the entries by wildcard and
 * sorts what is left. Number order is a separate sort over such a list, and it falls back on
 * entry_before for ties. Nothing is kept between calls, and file system errors shorten the list
 * rather than throw.
 */
#include "driver/frame_list.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "driver/options.h"

namespace zoetra::driver {

namespace fs = std::filesystem;

namespace {

bool equal_ignoring_case(std::string_view left, std::string_view right) {
  // The sizes must agree first, because this form of std::equal reads as many characters from
  // right as left has.
  return left.size() == right.size() &&
         std::equal(left.begin(), left.end(), right.begin(),
                    [](char l, char r) { return upper_case(l) == upper_case(r); });
}

fs::path directory_path(std::string_view directory) {
  return directory.empty() ? fs::path(".") : fs::path(std::string(directory));
}

bool exists_as_directory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// Calls `visit(name, entry)` for every entry of `directory` that can be read.
template <typename Visit>
void for_each_entry(std::string_view directory, Visit visit) {
  std::error_code error;
  fs::directory_iterator it(directory_path(directory), error);
  // Errors come back in error, so an unreadable directory gives no visits and a failure partway
  // ends the walk after the entries already visited.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    visit(it->path().filename().string(), *it);
  }
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  // Greedy with one back-tracking point: the last "*" seen.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    // The star is tested before the literal match, so it stays a wildcard even where the name
    // itself holds a "*".
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || upper_case(pattern[p]) == upper_case(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // The last star takes one more character and the rest of the pattern starts over. With "A*C"
      // on "abcc" the star first takes nothing, then "b", then "bc", after which "C" meets the
      // final "c".
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool entry_before(std::string_view left, std::string_view right) {
  const auto mismatch =
      std::mismatch(left.begin(), left.end(), right.begin(), right.end(),
                    [](char l, char r) { return upper_case(l) == upper_case(r); });
  if (mismatch.first != left.end() && mismatch.second != right.end()) {
    // Compared as unsigned, so that bytes from 0x80 up sort after ASCII whether or not char is
    // signed.
    return static_cast<unsigned char>(upper_case(*mismatch.first)) <
           static_cast<unsigned char>(upper_case(*mismatch.second));
  }
  if (left.size() != right.size()) return left.size() < right.size();
  return left < right;  // std::string_view compares as unsigned char
}

namespace {

// The last run of digits in the name's last component, without its leading
// zeros, and how many digits it had; none without digits.
struct NameNumber {
  std::string_view digits;  // leading zeros dropped
  std::size_t width = 0;
};

// Looks only at the last path component, so digits in a directory name never count. "f007.tga"
// gives digits "7" and width 3, and "000" gives "0" and width 3. The digits are a view into path,
// which must outlive the result.
std::optional<NameNumber> last_number(std::string_view path) {
  const std::string_view name = split_path(path).name;
  const std::size_t end = name.find_last_of("0123456789");
  if (end == std::string_view::npos) return std::nullopt;
  std::size_t start = end;
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
  std::string_view digits = name.substr(start, end + 1 - start);
  const std::size_t width = digits.size();
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return NameNumber{digits, width};
}

// -1, 0 or 1 as `left` is smaller than, equal to or larger than `right`.
int compare_numbers(const NameNumber& left, const NameNumber& right) {
  // Without leading zeros the longer run is the larger number, and runs of equal length compare as
  // text. No conversion to an integer takes place, so a number of any length cannot overflow.
  if (left.digits.size() != right.digits.size())
    return left.digits.size() < right.digits.size() ? -1 : 1;
  const int c = left.digits.compare(right.digits);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool number_before(std::string_view left, std::string_view right) {
  const std::optional<NameNumber> l = last_number(left);
  const std::optional<NameNumber> r = last_number(right);
  // When just one name has a number, the one without it comes first.
  if (l.has_value() != r.has_value()) return !l.has_value();
  if (l) {
    if (const int c = compare_numbers(*l, *r); c != 0) return c < 0;
  }
  return entry_before(left, right);
}

}  // namespace

void sort_frame_list(std::vector<std::string>& entries, bool by_number) {
  if (by_number) {
    std::sort(entries.begin(), entries.end(),
              [](const std::string& l, const std::string& r) { return number_before(l, r); });
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const std::string& l, const std::string& r) { return entry_before(l, r); });
}

std::optional<NumberOrderSlip> number_order_slip(const std::vector<std::string>& sorted) {
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    const std::optional<NameNumber> l = last_number(sorted[i]);
    const std::optional<NameNumber> r = last_number(sorted[i + 1]);
    // Equal widths are passed over, since there the order comes from other parts of the names.
    // FRAME10 before FRAME2 is a slip: widths 2 and 1, and 10 is larger than 2.
    if (l && r && l->width != r->width && compare_numbers(*l, *r) > 0) {
      return NumberOrderSlip{sorted[i], sorted[i + 1]};
    }
  }
  return std::nullopt;
}

std::string number_order_warning(const NumberOrderSlip& slip, std::string_view sort_option) {
  return "Warning: the frame numbers have different widths, so " + slip.first + " comes before " +
         slip.second + "; " + std::string(sort_option) + " puts them in number order.";
}

SplitPath split_path(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {{}, path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string resolve_directory(std::string_view directory) {
  std::string resolved;
  while (!directory.empty()) {
    const std::size_t slash = directory.find('/');
    const std::string_view component = directory.substr(0, slash);
    directory.remove_prefix(slash == std::string_view::npos ? directory.size() : slash + 1);
    std::string chosen(component);
    // An empty component comes from a leading or doubled slash and is kept as it is, so "/" stays
    // the root. Later components are looked up below the names already chosen.
    if (!component.empty() && !exists_as_directory(directory_path(resolved + chosen))) {
      std::string best;
      bool found = false;
      for_each_entry(resolved, [&](const std::string& name, const fs::directory_entry& entry) {
        std::error_code error;
        // Directory entries come in no fixed order, so the smallest matching name is kept to give
        // the same choice on each run.
        if (equal_ignoring_case(name, component) && entry.is_directory(error) &&
            (!found || name < best)) {
          best = name;
          found = true;
        }
      });
      if (found) chosen = best;
    }
    resolved += chosen;
    resolved += '/';
  }
  return resolved;
}

std::vector<std::string> find_frame_list(std::string_view input_pattern) {
  const SplitPath pattern = split_path(input_pattern);
  const std::string directory = resolve_directory(pattern.directory);
  std::vector<std::string> entries;
  for_each_entry(directory, [&](const std::string& name, const fs::directory_entry& entry) {
    std::error_code error;
    // The name tests come before the file type, which may need a query to the system. A symbolic
    // link to a regular file counts as one.
    if (name.starts_with('.') || !wildcard_match(pattern.name, name) ||
        !entry.is_regular_file(error)) {
      return;
    }
    entries.push_back(directory + name);
  });
  sort_frame_list(entries);
  return entries;
}

}  // namespace zoetra::driver
