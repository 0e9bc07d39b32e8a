// The frame sequence written by several threads at once. A loader thread
// reads and decodes the next picture while worker threads encode the blocks
// of the current frame and the frame before it goes out to the file. The
// file, the console output and every early end are those of the plain loop
// that handles one frame after the other.
//
// Three canvases take turns: picture i goes onto canvas i mod 3. The plain
// loop draws each picture onto the canvas that holds the picture of two
// frames before, and a picture smaller than the canvas leaves some of that
// older picture in place; so before a picture that does not cover the whole
// canvas is decoded, its canvas receives a copy of the canvas of picture
// i - 2. Picture i may be decoded once frame i - 2 is encoded, since its
// canvas held the previous picture of that frame.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "anim/writer.h"
#include "common/load_status.h"
#include "driver/console.h"
#include "driver/frame_sequence.h"

namespace zoetra::driver {

// Encoding threads worth starting besides the caller's own, which helps; 0
// on a single processor, where the plain loop does better.
unsigned pipeline_workers();

// Writes the frames of `steps` (the frame sequence of `frames`) through
// `writer`, printing each frame's progress lines. The first failure, a
// picture that does not load or a write that fails, ends the run once every
// frame before it is written, and is returned. Empty when not even the
// loader thread can be started: nothing has been printed or written then.
std::optional<LoadStatus> write_frames_pipelined(const std::vector<std::string>& frames,
                                                 const std::vector<FrameStep>& steps, bool dither,
                                                 Console& console, anim::AnimationWriter& writer,
                                                 unsigned workers);

}  // namespace zoetra::driver
