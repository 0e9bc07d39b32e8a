// export FILE OUT: the animation as one GIF, WebP, APNG, MP4 or WebM file,
// written through the encoding libraries (FFmpeg's for APNG, MP4 and WebM;
// for GIF and WebP the shared encoders over libimagequant, giflib and
// libwebp), or as a member of the FLIC family (an 8-bit or 15-bit FLC, an
// FLI, our own file: share/flic_export.h). Without the libraries at build
// time zoetra-view still builds, and export says which it lacks.
#pragma once

#include <optional>
#include <string>

#include "share/aspect.h"
#include "share/export_plan.h"
#include "share/export_words.h"
#include "view/command_line.h"

namespace zoetra::view {

struct ExportOptions {
  std::string file;
  std::string out;  // "-" for standard output
  std::optional<share::ExportFormat> format;
  std::optional<share::Rational> fps;
  int scale = 1;
  share::Aspect aspect = share::Aspect::square;
  std::optional<int> quality;  // the rate factor of MP4 and WebM
  bool salvage = false;
  // The FLIC members.
  std::optional<int> depth;  // 8 or 15 (flc)
  std::string palette;       // "clip", "frame" or a palette file; empty: the file's own or clip
  bool dither = false;
};

// Settles the format (from OUT's extension unless given) and checks the
// values that depend on it. Returns a usage error, empty when all is well.
std::string settle_export_options(ExportOptions& options);

// The rate factor when --quality is not given, and the highest one allowed.
int default_quality(share::ExportFormat format);
int max_quality(share::ExportFormat format);

// Returns the exit status.
int run_export(const ExportOptions& options, const Streams& streams);

}  // namespace zoetra::view
