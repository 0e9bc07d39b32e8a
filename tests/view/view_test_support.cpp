/*
 * Gives the view tests blank canvases, canvases turned into reader images, and commands run
 * in-process with their output caught in strings. The text that run returns for an info command
 * can go straight to chunk_kinds_column, which cuts out one column of its table.
 */
#include "view_test_support.h"

#include <string_view>

#include "view/commands.h"

namespace zoetra::view::testing {

anim::FrameImage picture_of(const FrameCanvas& canvas) {
  anim::FrameImage picture(anim::ImageKind::hicolor, kCanvasWidth, kCanvasHeight);
  std::copy(canvas.pixels.begin(), canvas.pixels.end(), picture.words().begin());
  return picture;
}

std::unique_ptr<FrameCanvas> blank_canvas() {
  return std::make_unique<FrameCanvas>();
}

RunResult run(const std::vector<std::string>& args, bool with_progress) {
  std::vector<std::string_view> views(args.begin(), args.end());
  std::ostringstream out, err, progress;
  // A null progress stream stands for progress not being asked for; the result's progress then
  // stays empty.
  const Streams streams{out, err, with_progress ? &progress : nullptr};
  RunResult result;
  result.status = run_view(views, streams);
  result.out = out.str();
  result.err = err.str();
  result.progress = progress.str();
  return result;
}

std::vector<std::string> chunk_kinds_column(const std::string& info) {
  // The rows follow the heads' line, whose last column is "kinds".
  const std::string_view heads = "  changed  kinds\n";
  const std::size_t table = info.find(heads);
  std::vector<std::string> kinds;
  if (table == std::string::npos) return kinds;
  // If the heads are on the first line, rfind gives npos and adding 1 wraps it to 0, the right
  // start.
  const std::size_t kinds_at = info.rfind('\n', table) + 1;  // the heads line's start
  // The 6 is the length of "kinds" and its newline, which leaves the column's offset within a
  // line.
  const std::size_t column = table + heads.size() - 6 - kinds_at;
  for (std::size_t at = table + heads.size(); at < info.size();) {
    const std::size_t end = info.find('\n', at);
    const std::string row = info.substr(at, end - at);
    kinds.push_back(row.size() > column ? row.substr(column) : "");
    at = end + 1;
  }
  return kinds;
}

}  // namespace zoetra::view::testing
