#include "driver/error.h"

#include <cstring>

#include "driver/console.h"
#include "driver/frame_list.h"

namespace zoetra::driver {

std::string fatal_message(const Error& error) {
  switch (error.cause) {
    case Cause::usage:
      return std::string(kUsage);
    case Cause::invalid_speed:
      // The FLIC members' range, when the note gives it.
      return std::string(kInvalidSpeed)
          .append("\n")
          .append(error.note.empty() ? kSpeedRange : std::string_view(error.note));
    case Cause::invalid_option:
      return error.note;
    case Cause::invalid_background:
      return std::string(kInvalidBackground);
    case Cause::invalid_sort:
      return std::string(kInvalidSort);
    case Cause::cannot_create:
      return std::string("Can't open ").append(error.path).append(" for output.");
    case Cause::left_alone:
      return std::string(error.path).append(" is not an animation file; it was left alone.");
    case Cause::too_many_files:
      return std::string(kTooManyFiles);
    case Cause::load:
    case Cause::write:
    case Cause::out_of_memory:
      break;
  }
  return {};
}

void report(Console& console, const Error& error) {
  switch (error.cause) {
    case Cause::load: {
      std::string text(load_status_message(error.status));
      if (!error.note.empty()) {
        text.append(error.note).append("\n");
      } else if (error.system_error != 0 && !error.path.empty()) {
        text.append("(").append(error.path).append(": ");
        text.append(std::strerror(error.system_error)).append(")\n");
      }
      console.error(text);
      return;
    }
    case Cause::write: {
      std::string text(load_status_message(LoadStatus::cannot_write));
      // A stream that failed is the file's own message; anything else is
      // the writer refusing what the run asked of it.
      if (error.write != anim::WriteCause::stream_failed) {
        // Appended piece by piece, not added up: GCC 12 -Wrestrict.
        text.append("(").append(anim::write_cause_message(error.write)).append(")\n");
      }
      console.error(text);
      return;
    }
    case Cause::out_of_memory:
      console.error(load_status_message(LoadStatus::cannot_allocate));
      return;
    default: {
      console.banner();
      std::string text = fatal_message(error).append("\n");
      // The note is the message itself, or its range, for these two; a
      // reason line of its own after any other.
      const bool in_message =
          error.cause == Cause::invalid_option || error.cause == Cause::invalid_speed;
      if (!error.note.empty() && !in_message) text.append(error.note).append("\n");
      console.error(text);
    }
  }
}

}  // namespace zoetra::driver
