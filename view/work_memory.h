// What a command holds for the pictures of a file, in bytes of address
// space: the decoded picture, what its encoder needs (measured per pixel,
// docs/memory.md) and never copies of the picture beyond a budget. A need
// over what a limit on the address space (ulimit -v) leaves is refused
// before any work, naming the figure, rather than run out half way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "anim/reader.h"
#include "common/geometry.h"
#include "share/export_plan.h"
#include "view/extract.h"

namespace zoetra::view {

// One picture as the reader decodes it: a byte a pixel of indices, two of
// 15-bit words.
std::uint64_t picture_bytes(const anim::AnimationHeader& header);

// A picture larger than this is never copied: the work on it is done from
// the walk's own picture (its PNG bands deflated on threads), and what is
// made of it goes straight to its file.
inline constexpr std::uint64_t kKeptPictureBytes = std::uint64_t{16} << 20;
bool large_picture(const anim::AnimationHeader& header);

// What a thread beside the calling one takes beyond what it holds: its
// stack and its buffers (a PNG writer's bands, an encoder's state).
inline constexpr std::uint64_t kHelperBytes = std::uint64_t{16} << 20;

// Each command's need beside what the process holds once the file is read,
// on the calling thread alone: threads, which only make it sooner done,
// and the copies of the picture they hold come out of what is left over
// (helpers_that_fit); one that cannot start leaves its work to the caller.
std::uint64_t extract_need(const anim::AnimationHeader& header, PictureFormat format);
// A sheet `width` pixels wide whose rows of cells are `cell_height` high.
std::uint64_t sheet_need(const anim::AnimationHeader& header, int width, int cell_height);
// An export of the pictures at `scale`, or drawn at `stretch` instead.
std::uint64_t export_need(const anim::AnimationHeader& header, share::ExportFormat format,
                          int scale, std::optional<Size> stretch);
std::uint64_t play_need(const anim::AnimationHeader& header);

// "a picture of 16384 x 10922", as a refusal names the file's pictures.
std::string picture_text(const anim::AnimationHeader& header);

// Why `need` cannot be had, when a limit on the address space leaves less:
// "a picture of 16384 x 10922 needs about 1410 MB for apng, and the
// address space has 580 MB left (ulimit -v)"; `picture` is picture_text()
// and what more it takes, `purpose` "for apng" or "to extract". Nothing
// when it fits, or without a limit.
std::optional<std::string> room_refusal(std::uint64_t need, std::string_view picture,
                                        std::string_view purpose);

// How many of `wanted` threads, each holding `held` bytes (copies of the
// picture, what is made of them), may work beside a command's `need`: the
// copies within 128 MB together, and under a limit on the address space
// the threads, what they hold and the pool of memory they share within what
// the need leaves. 0: none, the work stays on the calling thread.
int helpers_that_fit(int wanted, std::uint64_t held, std::uint64_t need);

// How many of `wanted` threads that hold nothing of their own fit beside
// `need`: from 1 to `wanted`.
int threads_beside(int wanted, std::uint64_t need);

}  // namespace zoetra::view
