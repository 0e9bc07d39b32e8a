/*
 * Derives file names purely by trimming strings. made_name cuts the first picture's name down to a
 * stem and passes it to output_name, which applies the capitals, extension and fallback;
 * export_name keeps its stem's case. The helpers return views into their argument, so the string
 * behind it must outlive the result.
 */
#include "web/names.h"

#include <algorithm>
#include <string>
#include <vector>

#include "driver/frame_list.h"
#include "driver/options.h"

namespace zoetra::web {

namespace {

std::string_view last_component(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view without_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // A dot in front starts a name, not an extension: ".tga" stays whole, while "a.b.tga" gives
  // "a.b".
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The characters that part a stem from its number: "frame_001", "shot-01".
bool is_separator(char c) {
  return c == '_' || c == '-' || c == '.' || c == ' ';
}

}  // namespace

std::string made_name(std::span<const std::string> pictures, bool by_number) {
  if (pictures.empty()) return std::string(driver::kFallbackOutputName);
  std::vector<std::string> sorted(pictures.begin(), pictures.end());
  driver::sort_frame_list(sorted, by_number);
  // `stem` points into `sorted`. Digits go before separators: "shot-01.tga" gives "shot-01",
  // "shot-", then "shot"; "take2_001.tga" stops at "take2".
  std::string_view stem = without_extension(last_component(sorted.front()));
  while (!stem.empty() && is_digit(stem.back())) stem.remove_suffix(1);
  while (!stem.empty() && is_separator(stem.back())) stem.remove_suffix(1);
  return output_name(stem);
}

std::string output_name(std::string_view typed) {
  std::string_view name = last_component(typed);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.empty() || name == "." || name == "..") {
    return std::string(driver::kFallbackOutputName);
  }
  return driver::default_extension(driver::upper_case_copy(name), driver::kOutputExtension, true);
}

std::string export_name(std::string_view animation, std::string_view extension) {
  std::string stem(without_extension(last_component(animation)));
  // Reached when the path is empty or ends in a slash.
  if (stem.empty()) stem = without_extension(driver::kFallbackOutputName);
  return stem + "." + std::string(extension);
}

}  // namespace zoetra::web
