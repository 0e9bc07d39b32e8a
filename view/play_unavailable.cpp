// The player of a build without SDL2: play says so and nothing else.
#include "view/play.h"

namespace zoetra::view {

bool player_built() {
  return false;
}

WindowResult play_in_window(anim::FrameCursor&, const share::PlaybackSettings&,
                            const WindowOptions&, const Streams&) {
  return {kExitFailure, {}};
}

}  // namespace zoetra::view
