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
  const Streams streams{out, err, with_progress ? &progress : nullptr};
  RunResult result;
  result.status = run_view(views, streams);
  result.out = out.str();
  result.err = err.str();
  result.progress = progress.str();
  return result;
}

}  // namespace zoetra::view::testing
