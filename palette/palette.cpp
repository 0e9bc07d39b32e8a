/*
 * Turns a fault into a sentence for the user. A compile-time table pairs each cause with a
 * template, and cause_template looks one up by the cause's number. PaletteFault::message puts the
 * path and the place in front, then copies the template while replacing its marks with the fault's
 * values.
 */
#include "palette/palette.h"

#include <cstring>

namespace zoetra::palette {

namespace {

struct CauseText {
  Cause cause;
  std::string_view text;
};

// In enumeration order; {e} is the system's words for error number {0}.
constexpr std::array<CauseText, static_cast<std::size_t>(Cause::count)> kTexts = {{
    {Cause::unreadable, "cannot be read ({e})"},
    {Cause::not_a_file, "is not a file"},
    {Cause::unknown_kind,
     "is not a palette of a kind that is read (GIMP .gpl, JASC .pal, Photoshop .act, PNG or "
     "GIF)"},
    {Cause::no_colours, "holds no colours"},
    {Cause::too_many_colours, "holds {0} colours: a palette holds at most 256"},
    {Cause::gpl_bad_header, "not the first line of a GIMP palette (GIMP Palette)"},
    {Cause::gpl_bad_line, "neither a colour (red green blue, then a name) nor a comment"},
    {Cause::jasc_bad_header, "not the first line of a JASC palette (JASC-PAL)"},
    {Cause::jasc_bad_version, "not the version 0100 of a JASC palette"},
    {Cause::jasc_bad_count, "not a colour count from 1 to 256"},
    {Cause::jasc_count_mismatch, "a count of {0} colours, and {1} follow"},
    {Cause::bad_colour, "not three numbers from 0 to 255 (red, green, blue)"},
    {Cause::act_bad_size, "is {0} bytes long: a .act palette is 768 or 772 bytes"},
    {Cause::act_bad_count, "a colour count of {0}, not 1 to 256"},
    {Cause::png_damaged, "is a damaged PNG file"},
    {Cause::no_colour_table, "has no palette"},
    {Cause::gif_cut_short, "the file ends inside its colour table"},
    {Cause::out_of_memory, "not enough memory to choose a palette"},
    {Cause::no_palette_found, "no palette was found for the colours"},
}};

// Lookup is by position, so a row out of order would give the wrong words. A row left out at the
// end is value-initialised with empty text, which this check also refuses.
constexpr bool texts_complete() {
  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    if (static_cast<std::size_t>(kTexts[i].cause) != i || kTexts[i].text.empty()) return false;
  }
  return true;
}
static_assert(texts_complete(), "every cause has its place and its words");

}  // namespace

// `cause` must be a real cause: Cause::count is one past the table's last row.
std::string_view cause_template(Cause cause) {
  return kTexts[static_cast<std::size_t>(cause)].text;
}

std::string PaletteFault::message() const {
  std::string text;
  if (!path.empty()) text = path;
  // A line takes precedence when both line and offset are set.
  if (line != kNone) {
    text += (text.empty() ? "line " : ", line ") + std::to_string(line);
  } else if (offset != kNone) {
    text += (text.empty() ? "byte " : ", byte ") + std::to_string(offset);
  }
  // A place reads "game.pal, line 5: is not ...", a whole file "game.pal holds ...".
  if (line != kNone || offset != kNone) {
    text += ":";
  }
  const std::string_view words = cause_template(cause);
  // Without a path or place the message starts directly with the words.
  if (!text.empty()) text += ' ';
  for (std::size_t i = 0; i < words.size(); ++i) {
    // With values 16 and 12, "a count of {0} colours, and {1} follow" becomes "a count of 16
    // colours, and 12 follow". A brace that does not open a three-character mark is copied as it
    // is.
    if (words[i] == '{' && i + 2 < words.size() && words[i + 2] == '}') {
      const char what = words[i + 1];
      if (what == 'e') {
        text += std::strerror(static_cast<int>(values[0]));
      } else {
        text += std::to_string(values[what == '1' ? 1 : 0]);
      }
      i += 2;
      continue;
    }
    text += words[i];
  }
  return text;
}

}  // namespace zoetra::palette
