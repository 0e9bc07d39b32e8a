#include "share/export_plan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <numeric>

#include "anim/timing.h"

namespace zoetra::share {

namespace {

struct FormatName {
  ExportFormat format;
  std::string_view name;
};

constexpr std::array<FormatName, 8> kFormats = {{
    {ExportFormat::gif, "gif"},
    {ExportFormat::webp, "webp"},
    {ExportFormat::apng, "apng"},
    {ExportFormat::mp4, "mp4"},
    {ExportFormat::webm, "webm"},
    {ExportFormat::flc, "flc"},
    {ExportFormat::fli, "fli"},
    {ExportFormat::zoetra, "zoetra"},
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
    case ExportFormat::flc:
    case ExportFormat::zoetra:
      return {1, 1000};
    case ExportFormat::fli:
      return {1, 70};
    case ExportFormat::mp4:
    case ExportFormat::webm:
      break;
  }
  return period;  // one tick a frame
}

// round(value x mul / div) for value >= 0, without the product overflowing.
std::int64_t rescaled(std::int64_t value, std::int64_t mul, std::int64_t div) {
  return value / div * mul + (2 * (value % div) * mul + div) / (2 * div);
}

// A period in ticks of `base`, rounded, at least one.
std::int64_t period_ticks(Rational period, Rational base) {
  return std::max<std::int64_t>(1, rescaled(period.num * base.den, 1, period.den * base.num));
}

// The ticks each frame of a FLIC member is written for: the period's, as
// often as our own file's limit on its speed asks; nothing past the
// 16-bit speed field of the others.
std::int64_t flic_step(ExportFormat format, std::int64_t ticks) {
  if (format != ExportFormat::zoetra || ticks <= kZoetraLongestSpeed) return ticks;
  const std::int64_t times = (ticks + kZoetraLongestSpeed - 1) / kZoetraLongestSpeed;
  return (2 * ticks + times) / (2 * times);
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

namespace {

// The extension of OUT in small letters, without its dot; empty for none.
std::string extension_of(std::string_view out) {
  const auto dot = out.rfind('.');
  const auto slash = out.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) {
    return {};
  }
  std::string extension(out.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

}  // namespace

std::optional<ExportFormat> format_from_extension(std::string_view out) {
  const std::string extension = extension_of(out);
  if (extension == "png") return ExportFormat::apng;
  if (extension == "fli" || extension == "zoetra") return std::nullopt;
  return parse_format(extension);
}

bool names_fli(std::string_view out) {
  return extension_of(out) == "fli";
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
  if (is_flic(format)) {
    const std::int64_t ticks = period_ticks(period, schedule.time_base);
    schedule.step = flic_step(format, ticks);
    // Shorter than a tick when period / base < 1/2, which rounds to 0.
    schedule.slowed = 2 * period.num * schedule.time_base.den < period.den * schedule.time_base.num;
    const std::int64_t times = (ticks + schedule.step / 2) / schedule.step;
    schedule.repeated = times > 1 ? frames : 0;
    schedule.frames.reserve(frames);
    for (std::size_t i = 0; i < frames; ++i) {
      schedule.frames.push_back(
          {i, static_cast<std::int64_t>(i) * times * schedule.step, times * schedule.step});
    }
    return schedule;
  }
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

Schedule timed_schedule(ExportFormat format, std::span<const std::int64_t> starts, std::int64_t end,
                        Rational base, std::optional<Rational> fps) {
  Schedule schedule;
  schedule.time_base = time_base(format, {1, 1});
  const std::int64_t unit = schedule.time_base.den;  // member ticks a second
  const std::size_t count = starts.size();
  if (count == 0) return schedule;
  // Times from the first frame on, in ticks of `base`.
  const std::int64_t first = starts.front();
  std::vector<std::int64_t> at(count + 1);
  for (std::size_t i = 0; i < count; ++i) at[i] = std::max<std::int64_t>(0, starts[i] - first);
  at[count] = end - first;
  if (at[count] <= at[count - 1]) {
    // No end known: the last frame lasts as long as the others on average.
    at[count] = count > 1 ? at[count - 1] + at[count - 1] / static_cast<std::int64_t>(count - 1)
                          : at[count - 1] + rescaled(base.den, 1, 10 * base.num);
    at[count] = std::max(at[count], at[count - 1] + 1);
  }
  const auto member_ticks = [&](std::int64_t t) { return rescaled(t, base.num * unit, base.den); };
  const auto n = static_cast<std::int64_t>(count);
  const std::int64_t length = at[count];
  std::int64_t step = 0;
  if (fps) {
    step = period_ticks(reduced({fps->den, fps->num}), schedule.time_base);
  } else {
    // Even: every frame within half a mean period of its place, i x length / n.
    bool even = true;
    for (std::size_t i = 0; i < count && even; ++i) {
      even = std::abs(2 * n * at[i] - 2 * static_cast<std::int64_t>(i) * length) <= length;
    }
    if (even) {
      step = std::max<std::int64_t>(1, rescaled(length, base.num * unit, base.den * n));
    } else {
      std::int64_t divisor = 0;
      std::int64_t shortest = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t lasts = member_ticks(at[i + 1]) - member_ticks(at[i]);
        if (lasts <= 0) continue;
        divisor = std::gcd(divisor, lasts);
        shortest = shortest == 0 ? lasts : std::min(shortest, lasts);
      }
      step = std::max<std::int64_t>(1, divisor);
      if (member_ticks(length) > 4 * n * step) step = std::max<std::int64_t>(1, shortest);
    }
  }
  step = std::min<std::int64_t>(flic_step(format, step), 0xFFFF);
  schedule.step = step;
  // Each frame from its start rounded to a step to the next frame's.
  std::vector<std::int64_t> slot(count + 1);
  for (std::size_t i = 0; i <= count; ++i)
    slot[i] = rescaled(at[i], base.num * unit, base.den * step);
  // The clip ends at its end rounded to a step; frames from there on give
  // way to the one before.
  slot[count] = std::max<std::int64_t>(slot[count], 1);
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t next = std::min(slot[i + 1], slot[count]);
    if (next <= slot[i]) {
      ++schedule.merged;
      continue;
    }
    if (next - slot[i] > 1) ++schedule.repeated;
    schedule.frames.push_back({i, slot[i] * step, (next - slot[i]) * step});
  }
  return schedule;
}

std::optional<Rational> longest_delay(ExportFormat format) {
  switch (format) {
    case ExportFormat::flc:
      return Rational{0xFFFF, 1000};
    case ExportFormat::fli:
      return Rational{0xFFFF, 70};
    case ExportFormat::zoetra:
      break;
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
    case ExportFormat::mp4:
    case ExportFormat::webm:
      return {std::nullopt, kHighestLevelPixels};
    case ExportFormat::apng:
    case ExportFormat::flc:  // the FLIC members size their frames themselves
    case ExportFormat::fli:
    case ExportFormat::zoetra:
      break;
  }
  return {};
}

Rational shown_rate(const Schedule& schedule) {
  if (schedule.frames.empty() || schedule.total() == 0) return {0, 1};
  return reduced({static_cast<std::int64_t>(schedule.frames.size()) * schedule.time_base.den,
                  schedule.total() * schedule.time_base.num});
}

}  // namespace zoetra::share
