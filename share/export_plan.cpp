#include "share/export_plan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <numeric>

#include "anim/timing.h"

namespace zoetra::share {

namespace {

struct FormatName {
  ExportFormat format;
  std::string_view name;
};

constexpr std::array<FormatName, 5> kFormats = {{
    {ExportFormat::gif, "gif"},
    {ExportFormat::webp, "webp"},
    {ExportFormat::apng, "apng"},
    {ExportFormat::mp4, "mp4"},
    {ExportFormat::webm, "webm"},
}};

// The shortest delay each format's players honour, in its ticks.
std::int64_t shortest_delay(ExportFormat format) {
  return format == ExportFormat::gif ? 2 : 1;
}

Rational time_base(ExportFormat format, Rational period) {
  switch (format) {
    case ExportFormat::gif:
      return {1, 100};
    case ExportFormat::webp:
      return {1, 1000};
    case ExportFormat::apng:
      // A frame's delay is a fraction of two 16-bit numbers.
      if (period.num <= 0xFFFF && period.den <= 0xFFFF) return period;
      return {1, 1000};
    case ExportFormat::mp4:
    case ExportFormat::webm:
      break;
  }
  return period;  // one tick a frame
}

// i periods in ticks, rounded half up.
std::int64_t ticks_at(std::size_t i, Rational period, Rational base) {
  const std::int64_t n = static_cast<std::int64_t>(i) * period.num * base.den;
  const std::int64_t d = period.den * base.num;
  return (2 * n + d) / (2 * d);
}

}  // namespace

std::string_view format_name(ExportFormat format) {
  for (const FormatName& entry : kFormats) {
    if (entry.format == format) return entry.name;
  }
  return "?";
}

std::optional<ExportFormat> parse_format(std::string_view name) {
  for (const FormatName& entry : kFormats) {
    if (entry.name == name) return entry.format;
  }
  return std::nullopt;
}

std::optional<ExportFormat> format_from_extension(std::string_view out) {
  const auto dot = out.rfind('.');
  const auto slash = out.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) {
    return std::nullopt;
  }
  std::string extension(out.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "png") return ExportFormat::apng;
  return parse_format(extension);
}

Rational reduced(Rational value) {
  const std::int64_t g = std::gcd(value.num, value.den);
  return g == 0 ? value : Rational{value.num / g, value.den / g};
}

std::optional<Rational> parse_fps(std::string_view text) {
  const auto dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (fraction.size() > 3 || (whole.empty() && fraction.empty())) return std::nullopt;
  if (dot != std::string_view::npos && fraction.empty()) return std::nullopt;
  const auto digits = [](std::string_view part, std::int64_t& value) {
    value = 0;
    if (part.empty()) return true;
    if (part.size() > 4) return false;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    return ec == std::errc{} && end == part.data() + part.size();
  };
  std::int64_t units = 0;
  std::int64_t thousandths = 0;
  if (!digits(whole, units) || !digits(fraction, thousandths)) return std::nullopt;
  for (std::size_t i = fraction.size(); i < 3; ++i) thousandths *= 10;
  const std::int64_t milli = units * 1000 + thousandths;  // frames in 1000 s
  if (milli < 1 || milli > 1'000'000) return std::nullopt;
  return reduced({milli, 1000});
}

Rational frame_period(anim::Speed speed, std::optional<Rational> fps) {
  if (fps) return reduced({fps->den, fps->num});
  if (speed.count == 0) return {1, static_cast<std::int64_t>(anim::kDefaultFrameRate)};
  return reduced({std::int64_t{speed.count}, std::int64_t{speed.units_per_second}});
}

std::size_t frames_held(std::size_t frames_in_file, bool complete) {
  if (!complete) return frames_in_file;
  return frames_in_file > 1 ? frames_in_file - 1 : frames_in_file;
}

Schedule plan_schedule(ExportFormat format, std::size_t frames, Rational period) {
  Schedule schedule;
  schedule.time_base = time_base(format, period);
  const std::int64_t shortest = shortest_delay(format);
  // Shorter than the shortest delay when period / base < shortest.
  schedule.slowed =
      period.num * schedule.time_base.den < shortest * period.den * schedule.time_base.num;
  schedule.frames.reserve(frames);
  std::int64_t start = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    // A period of at least `shortest` ticks keeps every rounded step there.
    const std::int64_t end =
        schedule.slowed ? start + shortest : ticks_at(i + 1, period, schedule.time_base);
    schedule.frames.push_back({i, start, end - start});
    start = end;
  }
  return schedule;
}

std::optional<Rational> longest_delay(ExportFormat format) {
  switch (format) {
    case ExportFormat::gif:
      return Rational{0xFFFF, 100};
    case ExportFormat::webp:
      return Rational{0xFFFFFF, 1000};  // 24-bit milliseconds
    case ExportFormat::apng:
    case ExportFormat::mp4:
    case ExportFormat::webm:
      break;
  }
  return std::nullopt;
}

std::optional<Rational> longest_length(ExportFormat format) {
  // WebP players count time in int milliseconds (libwebp's decoder does).
  if (format == ExportFormat::webp) return Rational{0x7FFFFFFF, 1000};
  return std::nullopt;
}

PictureLimit picture_limit(ExportFormat format) {
  constexpr std::int64_t kHighestLevelPixels = 35'651'584;
  switch (format) {
    case ExportFormat::gif:
      return {0xFFFF, std::nullopt};  // 16-bit sides
    case ExportFormat::webp:
      return {16383, std::nullopt};  // 14-bit sides
    case ExportFormat::apng:
      break;
    case ExportFormat::mp4:
    case ExportFormat::webm:
      return {std::nullopt, kHighestLevelPixels};
  }
  return {};
}

Rational shown_rate(const Schedule& schedule) {
  if (schedule.frames.empty() || schedule.total() == 0) return {0, 1};
  return reduced({static_cast<std::int64_t>(schedule.frames.size()) * schedule.time_base.den,
                  schedule.total() * schedule.time_base.num});
}

}  // namespace zoetra::share
