// extract FILE DIR: every frame as a PNG or Targa picture of its own.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "anim/frame_image.h"
#include "anim/reader.h"
#include "common/counted.h"
#include "common/pixel.h"
#include "share/frame_png.h"
#include "share/png_writer.h"
#include "targa/targa_writer.h"
#include "view/animation_file.h"
#include "view/commands.h"
#include "view/extract.h"
#include "view/file_io.h"
#include "view/frame_folder.h"
#include "view/png_output.h"
#include "view/progress.h"
#include "view/threads.h"
#include "view/work_memory.h"

namespace zoetra::view {

std::string frame_file_name(std::size_t index, std::size_t frames, PictureFormat format) {
  const std::size_t digits = std::max<std::size_t>(4, std::to_string(frames - 1).size());
  std::string number = std::to_string(index);
  number.insert(0, digits - std::min(digits, number.size()), '0');
  return "frame" + number + (format == PictureFormat::png ? ".png" : ".tga");
}

namespace {

// A picture file's bytes in the pieces they were made in, so that gathering
// them never holds twice their size.
class FileBytes {
 public:
  void add(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kJoined = std::size_t{64} << 10;  // small pieces join the last
    if (pieces_.empty() || pieces_.back().size() + bytes.size() > kJoined) pieces_.emplace_back();
    pieces_.back().insert(pieces_.back().end(), bytes.begin(), bytes.end());
  }
  void add(std::vector<std::uint8_t>&& whole) { pieces_.push_back(std::move(whole)); }
  // A failed write shows again, and first, at the commit.
  void append_to(ReplacingFile& file) const {
    for (const auto& piece : pieces_) {
      if (!file.append(piece)) return;
    }
  }

 private:
  std::vector<std::vector<std::uint8_t>> pieces_;
};

// One picture file's bytes, made once by the job that writes the frame and
// written again under the name of each frame after it that shows the same:
// a frame that changes nothing costs a file's writing, not an encoding.
class PictureBytes {
 public:
  void give(std::shared_ptr<const FileBytes> bytes) {
    const std::lock_guard held(lock_);
    bytes_ = std::move(bytes);
    given_ = true;
    done_.notify_all();
  }
  // Waits for them; null when they could not be made.
  std::shared_ptr<const FileBytes> wait() {
    std::unique_lock held(lock_);
    done_.wait(held, [this] { return given_; });
    return bytes_;
  }

 private:
  std::mutex lock_;
  std::condition_variable done_;
  bool given_ = false;
  std::shared_ptr<const FileBytes> bytes_;
};

// How the pictures are written: on threads of their own, each from a copy
// of the frame, or on the calling thread from the frame itself, its PNG
// bands deflated on threads of their own; how many a batch commits.
struct WritingPlan {
  int picture_threads = 0;
  int band_threads = 0;
  std::size_t batch = 1;
  bool keep_bytes = false;  // made in memory, for the frames that repeat them
};

// Frames of 15-bit words as 16-bit Targa holding the words unchanged, the
// 8-bit members' as 8-bit colour-mapped Targa with the frame's palette.
std::vector<std::uint8_t> frame_targa(const anim::FrameImage& picture) {
  if (picture.holds_words()) {
    return targa::encode_targa_hicolor(picture.width(), picture.height(), picture.words());
  }
  std::vector<std::uint8_t> palette;
  palette.reserve(picture.palette().size() * 3);
  for (const anim::Rgb& c : picture.palette())
    palette.insert(palette.end(), {c.red, c.green, c.blue});
  return targa::encode_targa_colour_mapped(picture.width(), picture.height(), palette,
                                           picture.indices());
}

// Into a new file put in place once complete (committed with its batch); a
// link of the picture's name is replaced, never written through. With
// `made`, the picture's bytes are made in memory and given there too.
Status write_frame(const std::filesystem::path& path, const anim::FrameImage& picture,
                   PictureFormat format, int band_threads, OutputBatch& batch, PictureBytes* made) {
  struct Giving {
    PictureBytes* to;
    std::shared_ptr<const FileBytes> bytes;
    ~Giving() {
      if (to != nullptr) to->give(std::move(bytes));
    }
  } giving{made, nullptr};
  auto file = create_output(path, Links::replace);
  if (!file) return file.error();
  if (format == PictureFormat::tga || made != nullptr) {
    auto bytes = std::make_shared<FileBytes>();
    if (format == PictureFormat::tga) {
      bytes->add(frame_targa(picture));
    } else {
      share::PngWriter png([&bytes](std::span<const std::uint8_t> part) -> share::Status {
        bytes->add(part);
        return {};
      });
      if (const Status drawn = png_status(share::write_frame_png(picture, png)); !drawn) {
        return picture_failed(**file, path, drawn);
      }
    }
    bytes->append_to(**file);
    if (made != nullptr) giving.bytes = std::move(bytes);
    return batch.add(std::move(*file), path);
  }
  share::PngWriter png = png_into(**file, band_threads);
  const Status drawn = png_status(share::write_frame_png(picture, png));
  if (!drawn) return picture_failed(**file, path, drawn);
  return batch.add(std::move(*file), path);
}

// A frame that shows what the one before showed, written from its bytes.
Status write_again(const std::filesystem::path& path, PictureBytes& made, OutputBatch& batch) {
  const auto bytes = made.wait();
  // The frame before failed, and its failure is the one reported.
  if (!bytes) return Error{"cannot write " + quoted(path) + ": the frame before failed"};
  auto file = create_output(path, Links::replace);
  if (!file) return file.error();
  bytes->append_to(**file);
  return batch.add(std::move(*file), path);
}

// The check of the whole file, which no picture takes its place before:
// beside the extraction, by a walk on a thread of its own, or first.
class FileCheck {
 public:
  FileCheck(const OpenAnimation& animation, bool salvage, bool beside, const Streams& streams)
      : animation_(animation), salvage_(salvage), streams_(streams), checker_(beside ? 1 : 0) {
    if (!beside) {
      checked_ = usable_frames(animation, salvage, "writing", streams.progress, streams.err);
      return;
    }
    (void)checker_.submit([this] {
      Progress silent(nullptr, "check", 0);
      survey_ = survey_frames(animation_.bytes, silent);
      return Status{};
    });
  }

  // What the check found, once it is over.
  const Result<UsableFrames>& result() {
    if (!checked_) {
      (void)checker_.finish();
      checked_ = usable_frames(survey_, animation_.path, salvage_, "writing", streams_.err);
    }
    return *checked_;
  }

 private:
  const OpenAnimation& animation_;
  bool salvage_;
  const Streams& streams_;
  Survey survey_;
  std::optional<Result<UsableFrames>> checked_;
  Workers checker_;  // joined first, before the survey it writes goes
};

// The folders one run makes, from `dir` up to the first that was missing.
// A run that fails, by a fault in the file, a write, or memory running out
// on the way, takes them away again while they are empty.
class MadeFolders {
 public:
  explicit MadeFolders(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::error_code absent;
    for (std::filesystem::path at = dir_; !at.empty() && !std::filesystem::exists(at, absent);
         at = at.parent_path()) {
      first_ = at;
      if (at == at.parent_path()) break;
    }
  }
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  ~MadeFolders() {
    for (std::filesystem::path at = dir_; !kept_ && !first_.empty(); at = at.parent_path()) {
      std::error_code ignored;
      std::filesystem::remove(at, ignored);  // only when empty
      if (at == first_ || at == at.parent_path()) break;
    }
  }

  void keep() { kept_ = true; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path first_;
  bool kept_ = false;
};

// The pictures one run writes: frames 0 to `wanted` - 1, named with the
// digits of the whole file even when only part is written.
struct FramePictures {
  std::filesystem::path dir;
  PictureFormat format = PictureFormat::png;
  std::size_t frames_in_file = 0;
  std::size_t wanted = 0;

  std::string name_of(std::size_t index) const {
    return frame_file_name(index, frames_in_file, format);
  }
};

// Pictures are encoded and written on threads of their own while the walk
// decodes the next, as many as processors, as long as their copies of the
// frame fit (work_memory.h); a larger frame is written from the walk's own
// picture, its bands deflated on threads. Each batch of pictures waits on
// the disk once, so the larger the better (measured: 128 pictures a batch
// take two thirds of the time of 16). A picture being written, and one
// held in a batch, keeps its descriptor, and opening one takes another a
// moment (its folder's): the threads and two batches stay within the
// descriptors the process has free.
constexpr int kMostPictureWriters = 24;
constexpr std::size_t kMostPicturesABatch = 128;
// Hidden files (where none can be unnamed) commit sooner, so that the
// writers and two batches of them stay within the places the signal
// handler watches.
constexpr std::size_t kWatchedPicturesABatch = 16;
// What a thread writing a picture holds: the picture's descriptor, and two
// more for a moment as it walks to the folder.
constexpr std::size_t kWritingDescriptors = 3;

WritingPlan plan_writing(const anim::AnimationHeader& header, PictureFormat format) {
  WritingPlan plan;
  // Which way is the picture's size alone, never the machine's, so that the
  // same bytes come out wherever the pictures are written.
  const std::uint64_t need = extract_need(header, format);
  if (large_picture(header)) {
    plan.band_threads = threads_beside(processors(), need);
  } else {
    // A job running on each thread, two waiting: each a copy of its frame
    // and the bytes made of it.
    plan.picture_threads = helpers_that_fit(std::min(kMostPictureWriters, processors()),
                                            6 * picture_bytes(header), need);
    plan.keep_bytes = true;
  }
  // Each writing thread (the calling one at least) holds its picture's
  // descriptor, and two more for a moment as it walks to its folder; a
  // commit walks there too, beside the batches held.
  const std::size_t free = free_descriptors();
  const auto writing = [](int n) {
    return kWritingDescriptors * static_cast<std::size_t>(std::max(n, 1));
  };
  while (plan.picture_threads > 0 && writing(plan.picture_threads) + 4 > free) {
    --plan.picture_threads;
  }
  const std::size_t used = writing(plan.picture_threads) + 2;
  plan.batch = std::clamp<std::size_t>(free > used ? (free - used) / 2 : 0, 1, kMostPicturesABatch);
  return plan;
}

// Writes the pictures, committed once the check has passed. Returns the
// exit status, the failure reported: the check's first, then a write's,
// then the walk's.
int write_pictures(const OpenAnimation& animation, const FramePictures& pictures, FileCheck& check,
                   const Streams& streams) {
  const WritingPlan plan = plan_writing(animation.header, pictures.format);
  OutputBatch batch(plan.batch, kWatchedPicturesABatch, [&] {
    const auto& found = check.result();
    return found ? Status{} : Status{found.error()};
  });
  Workers writers(plan.picture_threads);
  Progress progress(streams.progress, "extract", pictures.wanted);
  const PictureFormat format = pictures.format;
  RepeatedFrames repeats;
  std::shared_ptr<PictureBytes> last;  // of the frame before, when kept
  std::atomic<std::size_t> done{0};
  const auto counted_in = [&done](Status status) {
    if (status) ++done;
    return status;
  };
  const Status walked = walk_frames(
      animation, progress, [&](const anim::FrameImage& picture, const anim::FrameInfo& info) {
        if (info.index >= pictures.wanted) return Status{};
        std::filesystem::path target = pictures.dir / pictures.name_of(info.index);
        if (repeats.repeats(picture, info) && last) {
          return writers.submit([target = std::move(target), last, &batch, &counted_in] {
            return counted_in(write_again(target, *last, batch));
          });
        }
        last = plan.keep_bytes ? std::make_shared<PictureBytes>() : nullptr;
        if (plan.picture_threads == 0) {
          return counted_in(
              write_frame(target, picture, format, plan.band_threads, batch, last.get()));
        }
        return writers.submit(
            [target = std::move(target), copy = picture, format, last, &batch, &counted_in] {
              return counted_in(write_frame(target, copy, format, 0, batch, last.get()));
            });
      });
  // After a failure the pictures not yet committed are dropped with the
  // batch: their names keep what they held.
  Status written = writers.finish();
  if (written) written = batch.finish();
  progress.clear();
  if (const auto& found = check.result(); !found) return report(streams, found.error());
  if (!written) return report(streams, written.error());
  // Salvaging, the walk ends at the fault already named.
  if (!walked && done < pictures.wanted) return report(streams, walked.error());
  return kExitOk;
}

int run_extract(const Arguments& args, const Streams& streams) {
  FramePictures pictures;
  pictures.format =
      args.choice("--format", "png") == "tga" ? PictureFormat::tga : PictureFormat::png;
  pictures.dir = std::filesystem::path(args[1]);

  auto animation = open_animation(args[0]);
  if (!animation) return report(streams, animation.error());
  if (const auto refused = room_refusal(extract_need(animation->header, pictures.format),
                                        picture_text(animation->header), "to extract")) {
    return report(streams, Error{"cannot extract " + view::quoted(std::filesystem::path(args[0])) +
                                     ": " + *refused,
                                 Cause::out_of_memory});
  }
  // One picture written at a time, beside the folder's lock, at the least.
  if (free_descriptors() < kWritingDescriptors + 1) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return report(streams,
                  Error{"cannot write " + quoted(pictures.dir) +
                            ": too few file descriptors are free to write the pictures (the "
                            "limit is " +
                            std::to_string(limit.rlim_cur) + "; see ulimit -n)",
                        Cause::cannot_write});
  }
  const bool salvage = args.given("--salvage");
  const bool force = args.given("--force");
  // One of our own files, whose header counts its frames in full, is
  // checked beside the extraction: no picture takes its place before the
  // check has found no fault, and a folder made meanwhile goes again when
  // it does. Salvaging, removing earlier pictures (--force), and the
  // family's files, whose frame count only the walk tells, wait for the
  // check first.
  const bool beside = !salvage && !force && animation->header.member == anim::Member::own;
  FileCheck check(*animation, salvage, beside, streams);
  if (!beside) {
    if (const auto& found = check.result(); !found) return report(streams, found.error());
  }
  MadeFolders made(pictures.dir);
  // Held until the last picture is in place.
  const auto taken = prepare_frame_folder(pictures.dir, std::filesystem::path(args[0]), force);
  if (!taken) {
    if (const auto& usable = check.result(); !usable) return report(streams, usable.error());
    return report(streams, taken.error());
  }

  // Until the check says otherwise, a file of ours is whole.
  const std::size_t expected = animation->header.frames_expected();
  const UsableFrames usable = beside ? UsableFrames{expected, expected, true} : *check.result();
  const std::size_t frames = usable.frames_in_file;
  pictures.frames_in_file = frames;
  // The closing frame only leads back to the first picture; a salvaged file
  // that stops early has none, nor has a family file without a ring frame.
  pictures.wanted = args.given("--no-closing-frame") && usable.closes_loop && frames > 1
                        ? frames - 1
                        : usable.frames;
  if (const int status = write_pictures(*animation, pictures, check, streams); status != kExitOk) {
    return status;
  }
  made.keep();
  streams.out << "wrote " << counted(pictures.wanted, "frame") << " to " << pictures.dir.string()
              << " (" << pictures.name_of(0) << " to " << pictures.name_of(pictures.wanted - 1)
              << ")\n";
  return kExitOk;
}

}  // namespace

constinit const CommandSpec kExtractCommand{
    .name = "extract",
    .positional = {"FILE", "DIR"},
    .options = {choice_option("--format", {"png", "tga"}), flag_option("--no-closing-frame"),
                flag_option("--force"), flag_option("--salvage")},
    .summary = "write every frame as a picture into DIR",
    .details =
        "Writes every frame, the key frame and the closing frame included, as\n"
        "DIR/frame0000.png, DIR/frame0001.png and so on (more digits when there\n"
        "are more than 10,000 frames). DIR is created when missing. The file is\n"
        "checked whole before any picture takes its place, so a damaged file\n"
        "gives no pictures. Each picture is written to a new file, renamed into\n"
        "place once complete.\n"
        "\n"
        "  --format png         8-bit RGB PNG (the default)\n"
        "  --format tga         16-bit true-colour Targa holding the frame's words\n"
        "                       unchanged: converting these frames, all but the\n"
        "                       last, with zoetra (and the same /speed=) gives the\n"
        "                       file back. FLI and FLC frames: 8-bit colour-mapped\n"
        "                       Targa with the frame's palette.\n"
        "  --no-closing-frame   leave out the last frame, which leads back to the\n"
        "                       first picture (an FLI or FLC file's ring frame)\n"
        "  --force              remove the frame pictures DIR already holds first;\n"
        "                       without it such a folder is refused, so that old\n"
        "                       frames never mix with new ones\n"
        "  --salvage            write the frames before a damaged file's first\n"
        "                       fault instead, naming the fault on standard error\n"
        "\n"
        "Exit status: 0 on success, 1 when the file is damaged or cannot be read,\n"
        "DIR holds frame pictures or a picture cannot be written, 2 on a wrong\n"
        "command line.\n",
    .run = run_extract,
};

}  // namespace zoetra::view
