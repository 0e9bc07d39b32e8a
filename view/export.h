// export FILE OUT: the animation as one GIF, WebP, APNG, MP4 or WebM file,
// written through the encoding libraries (FFmpeg's for APNG, MP4 and WebM;
// for GIF and WebP the shared encoders over libimagequant, giflib and
// libwebp). Without them at build time zoetra-view still builds, and export
// says which it lacks.
#pragma once

#include <optional>
#include <string>

#include "anim/export_plan.h"
#include "anim/export_words.h"
#include "view/commands.h"

namespace zoetra::view {

struct ExportOptions {
  std::string file;
  std::string out;  // "-" for standard output
  std::optional<anim::ExportFormat> format;
  std::optional<anim::Rational> fps;
  int scale = 1;
  std::optional<int> quality;  // the rate factor of MP4 and WebM
  bool salvage = false;
};

// Settles the format (from OUT's extension unless given) and checks the
// values that depend on it. Returns a usage error, empty when all is well.
std::string settle_export_options(ExportOptions& options);

// The rate factor when --quality is not given, and the highest one allowed.
int default_quality(anim::ExportFormat format);
int max_quality(anim::ExportFormat format);

// Returns the exit status.
int run_export(const ExportOptions& options, const Streams& streams);

// The command's body: its command line as options, then run_export().
int run_export_command(const Arguments& args, const Streams& streams);

}  // namespace zoetra::view
