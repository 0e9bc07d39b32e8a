/*
 * Turns the numbers of an export into the sentences that refuse them or tell what became of them.
 * The functions that test a value return nothing when it holds, so a caller shows whatever text
 * comes back; scale_refusal() and fps_refusal() test nothing of the kind and serve values already
 * refused. Limits of time are fractions compared by cross-multiplying, so a value right at its
 * limit passes, and rounding waits until decimal_text() prints the number. No state is kept
 * between calls.
 */
#include "share/export_words.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace zoetra::share {

std::string decimal_text(Rational value) {
  // Half the denominator is added before the division, which rounds a positive value to the
  // nearest thousandth: 30000/1001 gives 30000500 / 1001 = 29970, printed as "29.97".
  const std::int64_t milli = (value.num * 1000 + value.den / 2) / value.den;
  std::string text = std::to_string(milli / 1000);
  // The 1000 added in front keeps the leading zeros of the fraction: 2 thousandths become "1002"
  // and then "002", so the text is "0.002" and not "0.2". A whole number leaves "000", which the
  // loop below empties, and no point is printed.
  std::string digits = std::to_string(1000 + milli % 1000).substr(1);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (!digits.empty()) text += "." + digits;
  return text;
}

std::optional<int> parse_scale(std::string_view text) {
  int value = 0;
  // from_chars() skips no blanks and takes no plus sign, and it reports an empty text or a number
  // too large for an int through ec. Comparing `end` with the end of the text refuses "2x", where
  // reading stops at the x.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < 1 ||
      value > kMaxExportScale) {
    return std::nullopt;
  }
  return value;
}

// Names the same bound that parse_scale() tests, so the message follows when kMaxExportScale
// changes.
std::string scale_refusal(std::string_view name) {
  return std::string(name) + " takes a number from 1 to " + std::to_string(kMaxExportScale);
}

std::string fps_refusal(std::string_view name, std::string_view text) {
  const std::string refusal = std::string(name) + " takes a number from 0.001 to 1000";
  // Read as a number whole, from its first character on.
  const std::string copy(text);
  // Stays null when the text is empty or begins with a blank, which strtod() would skip; `whole`
  // is then false. For "abc" strtod() sets it to the start, where an "a" and not the closing zero
  // stands, so that is not whole either.
  char* end = nullptr;
  const double number = copy.empty() || std::isspace(static_cast<unsigned char>(copy[0]))
                            ? 0
                            : std::strtod(copy.c_str(), &end);
  const bool whole = end != nullptr && *end == '\0';
  // Written as a negation so that "nan", for which both comparisons are false, gets the plain
  // refusal. A number that passes, such as 29.9701, was refused for its decimals, and the longer
  // text says so.
  if (!whole || !(number >= 0.001 && number <= 1000)) return refusal;
  return refusal + ", with at most three decimals";
}

std::optional<std::string> slow_fps_refusal(ExportFormat format, Rational fps,
                                            std::string_view name) {
  // Nothing here means a format without a longest delay, for which no rate is too low.
  const std::optional<Rational> longest = longest_delay(format);
  // fps * longest >= 1, with fps a count of frames in fps.den seconds.
  if (!longest || fps.num * longest->num >= fps.den * longest->den) return std::nullopt;
  // The least rate of three decimals that holds, in thousandths.
  const std::int64_t least = (1000 * longest->den + longest->num - 1) / longest->num;
  // The division above rounds up, since rounding down would name a rate that is refused in turn.
  // With a longest delay of 65535/100 s, a rate of 1/1000 fails (65535 < 100000), and least is
  // (100000 + 65534) / 65535 = 2, printed as "0.002".
  return std::string(name) + " for " + std::string(format_name(format)) + " takes at least " +
         decimal_text({least, 1000}) + " (a frame is shown at most " + decimal_text(*longest) +
         " s)";
}

namespace {

// "webp would play longer than it can hold (2147483.647 s)", when it would.
std::optional<std::string> too_long(ExportFormat format, const Schedule& schedule) {
  // The phrase built here begins with the bare format name; length_refusal() and
  // speed_length_refusal() put their own opening and "the" before it, and share this one test.
  const std::optional<Rational> longest = longest_length(format);
  // Compares total * time_base with the longest length without dividing, so no rounding decides
  // the case; a schedule of exactly the longest length fits.
  if (!longest || schedule.total() * schedule.time_base.num * longest->den <=
                      longest->num * schedule.time_base.den) {
    return std::nullopt;
  }
  return std::string(format_name(format)) + " would play longer than it can hold (" +
         decimal_text(*longest) + " s)";
}

}  // namespace

std::optional<std::string> length_refusal(ExportFormat format, const Schedule& schedule) {
  // For a rate the user gave; speed_length_refusal() words the same finding for a rate that came
  // from the file.
  const std::optional<std::string> said = too_long(format, schedule);
  if (!said) return std::nullopt;
  return "at this frame rate the " + *said;
}

std::optional<std::string> picture_refusal(ExportFormat format, std::int64_t width,
                                           std::int64_t height) {
  const PictureLimit limit = picture_limit(format);
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  // The sides are tested before the area, so a picture that breaks both limits is refused for its
  // side. A format may have either limit, both or neither, and a picture exactly at a limit
  // passes.
  if (limit.longest_side && (width > *limit.longest_side || height > *limit.longest_side)) {
    return std::string(format_name(format)) + " holds pictures of at most " +
           std::to_string(*limit.longest_side) + " pixels a side, not " + size;
  }
  // The product needs the 64-bit parameters: 65536 x 65536 is already 4294967296, past 32 bits.
  if (limit.most_pixels && width * height > *limit.most_pixels) {
    return std::string(format_name(format)) + " holds pictures of at most " +
           std::to_string(*limit.most_pixels) +
           " pixels, the most its codec's highest level allows, not " +
           std::to_string(width * height) + " (" + size + ")";
  }
  return std::nullopt;
}

std::string speed_text(anim::Speed speed) {
  // Thousandths of a second read as milliseconds; any other unit is left as a fraction, so a count
  // of 5 at 70 units a second gives "5/70 s a frame".
  if (speed.units_per_second == 1000) return std::to_string(speed.count) + " ms a frame";
  return std::to_string(speed.count) + "/" + std::to_string(speed.units_per_second) + " s a frame";
}

std::optional<std::string> speed_refusal(ExportFormat format, anim::Speed speed,
                                         std::string_view name) {
  // The slowest rate the option takes, unless the format's delays end sooner.
  Rational longest{1000, 1};
  // Takes the shorter of the two limits: a delay of 65535/100 s replaces the 1000 s, as 65535 * 1
  // < 1000 * 100, while a format that can hold a frame longer than 1000 s stays at 1000.
  if (const auto delay = longest_delay(format);
      delay && delay->num * longest.den < longest.num * delay->den) {
    longest = *delay;
  }
  const Rational period = frame_period(speed, std::nullopt);
  // Compared exactly, before any rounding. Against 65535/100 s, a period of 700 s is refused, as
  // 700 * 100 > 65535 * 1.
  if (period.num * longest.den <= longest.num * period.den) return std::nullopt;
  return "the file's speed, " + speed_text(speed) + ", is slower than " +
         std::string(format_name(format)) + " can show (at most " + decimal_text(longest) +
         " s a frame): give " + std::string(name) + " to export it at another rate";
}

std::optional<std::string> speed_length_refusal(ExportFormat format, const Schedule& schedule,
                                                anim::Speed speed, std::string_view name) {
  // The same test as length_refusal(), but the text quotes the file's speed and names the option
  // that overrides it, since the user gave no rate to correct.
  const std::optional<std::string> said = too_long(format, schedule);
  if (!said) return std::nullopt;
  return "at the file's speed, " + speed_text(speed) + ", the " + *said + ": give " +
         std::string(name) + " to export it at a higher rate";
}

std::optional<std::string> slowed_note(ExportFormat format, const Schedule& schedule,
                                       Rational period) {
  if (!schedule.slowed) return std::nullopt;
  // Two rates are quoted: the one the schedule really shows, and the one asked for, which is the
  // period turned over. A period of 1/1000 s becomes 1000/1 frames a second.
  return std::string(format_name(format)) +
         " shows a frame for at least its shortest delay, so this one plays at " +
         decimal_text(shown_rate(schedule)) + " frames a second rather than " +
         decimal_text(reduced({period.den, period.num}));
}

std::optional<std::string> member_scale_refusal(ExportFormat format, int scale,
                                                std::string_view name) {
  // A scale of 1 passes for these two formats as well, so a default left alone is not refused.
  // Both have frames of one fixed size, and flic_size() takes no account of the scale for them;
  // the sizes in the text must be kept in step with the constants used there.
  if (scale == 1 || (format != ExportFormat::fli && format != ExportFormat::zoetra)) {
    return std::nullopt;
  }
  return std::string(name) + " does not apply to " + std::string(format_name(format)) +
         ", whose frames are " + (format == ExportFormat::fli ? "320 x 200" : "640 x 480") +
         ": every picture is fitted to them";
}

std::string flic_step_text(ExportFormat format, std::int64_t step) {
  // An FLI counts its step in seventieths of a second and the others in milliseconds, so the same
  // number means different times by format.
  return format == ExportFormat::fli ? std::to_string(step) + "/70 s"
                                     : std::to_string(step) + " ms";
}

std::optional<std::string> flic_timing_note(ExportFormat format, const Schedule& schedule) {
  // With no frame repeated or merged the clip's times came through as they were, and there is
  // nothing to tell.
  if (!is_flic(format) || (schedule.repeated == 0 && schedule.merged == 0)) return std::nullopt;
  const std::string name = format == ExportFormat::zoetra
                               ? "zoetra's own file"
                               : "the " + std::string(format_name(format));
  const std::string step = flic_step_text(format, schedule.step);
  // The shorter wording needs all frames repeated and none left out. It takes the first frame's
  // duration to stand for all: 501 ms at a step of 167 gives 501 / 167 = 3 times. front() may not
  // be called on an empty list, hence the test before it.
  if (schedule.merged == 0 && schedule.repeated == schedule.frames.size() &&
      format == ExportFormat::zoetra && !schedule.frames.empty() &&
      schedule.frames.front().duration > kZoetraLongestSpeed) {
    return name + " shows a frame at most " + std::to_string(kZoetraLongestSpeed) +
           " ms: each is written " +
           std::to_string(schedule.frames.front().duration / schedule.step) + " times at " + step;
  }
  const auto frames = [](std::size_t n) {
    return std::to_string(n) + (n == 1 ? " frame is" : " frames are");
  };
  std::string note = name + " shows every frame for " + step + ": ";
  if (schedule.repeated > 0) note += frames(schedule.repeated) + " written more than once";
  if (schedule.repeated > 0 && schedule.merged > 0) note += " and ";
  if (schedule.merged > 0) {
    // After the first clause the word "frame" is not said again: "3 frames are written more than
    // once and 2 are left out". When no frame is repeated this clause stands alone and has to say
    // "2 frames are left out".
    note += schedule.repeated == 0 ? frames(schedule.merged)
            : schedule.merged == 1 ? std::string("1 is")
                                   : std::to_string(schedule.merged) + " are";
    note += " left out";
  }
  return note + ", to keep the clip's times";
}

std::optional<std::string> even_sides_note(ExportFormat format, int width, int height) {
  const int even_width = padded_side(width);
  const int even_height = padded_side(height);
  if (!needs_even_sides(format) || (even_width == width && even_height == height)) {
    return std::nullopt;
  }
  // At least one of these two is true here, as a picture with both sides even has returned above.
  // The text can therefore take "row" whenever `column` is false: 36 x 17 is padded with its last
  // row, 35 x 17 with both.
  const bool column = even_width != width;
  const bool row = even_height != height;
  return std::string(format_name(format)) + " takes even sides: the picture of " +
         std::to_string(width) + " x " + std::to_string(height) + " is padded to " +
         std::to_string(even_width) + " x " + std::to_string(even_height) +
         " with a copy of its last " + (column ? "column" : "row") +
         (column && row ? " and row" : "");
}

}  // namespace zoetra::share
