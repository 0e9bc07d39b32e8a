// extract FILE DIR: every frame as a PNG or Targa picture of its own.
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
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

namespace zoetra::view {

std::string frame_file_name(std::size_t index, std::size_t frames, PictureFormat format) {
  const std::size_t digits = std::max<std::size_t>(4, std::to_string(frames - 1).size());
  std::string number = std::to_string(index);
  number.insert(0, digits - std::min(digits, number.size()), '0');
  return "frame" + number + (format == PictureFormat::png ? ".png" : ".tga");
}

namespace {

// A PNG picture's bytes in the pieces they were made in, so that gathering
// them never holds twice their size.
class PngBytes {
 public:
  void add(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kJoined = std::size_t{64} << 10;  // small pieces join the last
    if (pieces_.empty() || pieces_.back().size() + bytes.size() > kJoined) pieces_.emplace_back();
    pieces_.back().insert(pieces_.back().end(), bytes.begin(), bytes.end());
  }
  // A failed write shows again, and first, at the commit.
  void append_to(ReplacingFile& file) const {
    for (const auto& piece : pieces_) {
      if (!file.append(piece)) return;
    }
  }

 private:
  std::vector<std::vector<std::uint8_t>> pieces_;
};

// The PNG picture of a frame that changes, made once by the job that
// writes it and written again under the name of each frame after it that
// changes nothing: such a frame costs a file's writing, not an encoding.
class KeptPicture {
 public:
  void give(std::shared_ptr<const PngBytes> bytes) {
    const std::lock_guard held(lock_);
    bytes_ = std::move(bytes);
    given_ = true;
    done_.notify_all();
  }
  // Waits for the bytes; null when they could not be made.
  std::shared_ptr<const PngBytes> wait() {
    std::unique_lock held(lock_);
    done_.wait(held, [this] { return given_; });
    return bytes_;
  }

 private:
  std::mutex lock_;
  std::condition_variable done_;
  bool given_ = false;
  std::shared_ptr<const PngBytes> bytes_;
};

// Into a new file put in place once complete (committed with its batch); a
// link of the picture's name is replaced, never written through. With
// `kept`, the picture is made in memory and given there too, for the frames
// after it.
Status write_frame_png(const std::filesystem::path& path, const anim::FrameImage& picture,
                       OutputBatch& batch, KeptPicture* kept = nullptr) {
  struct Giving {
    KeptPicture* to;
    std::shared_ptr<const PngBytes> bytes;
    ~Giving() {
      if (to != nullptr) to->give(std::move(bytes));
    }
  } giving{kept, nullptr};
  auto file = create_output(path, Links::replace);
  if (!file) return file.error();
  if (kept == nullptr) {
    share::PngWriter png = png_into(**file);
    const Status drawn = png_status(share::write_frame_png(picture, png));
    if (!drawn) return picture_failed(**file, path, drawn);
    return batch.add(std::move(*file), path);
  }
  auto bytes = std::make_shared<PngBytes>();
  share::PngWriter png([&bytes](std::span<const std::uint8_t> part) -> share::Status {
    bytes->add(part);
    return {};
  });
  if (const Status drawn = png_status(share::write_frame_png(picture, png)); !drawn) {
    return picture_failed(**file, path, drawn);
  }
  bytes->append_to(**file);
  giving.bytes = std::move(bytes);
  return batch.add(std::move(*file), path);
}

// A frame that changes nothing, written from the picture of the one before.
Status write_again(const std::filesystem::path& path, KeptPicture& kept, OutputBatch& batch) {
  const auto bytes = kept.wait();
  // The frame before failed, and that failure is the one reported.
  if (!bytes) return Error{"cannot write " + quoted(path) + ": the frame before failed"};
  auto file = create_output(path, Links::replace);
  if (!file) return file.error();
  bytes->append_to(**file);
  return batch.add(std::move(*file), path);
}

// Frames of 15-bit words as 16-bit Targa holding the words unchanged, the
// 8-bit members' as 8-bit colour-mapped Targa with the frame's palette:
// the pixels go to the file as they are, never gathered in a copy.
Status write_frame_targa(const std::filesystem::path& path, const anim::FrameImage& picture,
                         OutputBatch& batch) {
  auto file = create_output(path, Links::replace);
  if (!file) return file.error();
  ReplacingFile& out = **file;
  // A failed write shows again, and first, at the commit.
  if (picture.holds_words()) {
    (void)out.append(targa::targa_head_hicolor(picture.width(), picture.height()));
    const std::span<const HiColor> words = picture.words();
    const auto width = static_cast<std::size_t>(picture.width());
    std::vector<std::uint8_t> row(width * 2);
    for (std::size_t at = 0; at < words.size(); at += width) {
      for (std::size_t x = 0; x < width; ++x) {
        row[2 * x] = static_cast<std::uint8_t>(words[at + x] & 0xFF);
        row[2 * x + 1] = static_cast<std::uint8_t>(words[at + x] >> 8);
      }
      (void)out.append(row);
    }
  } else {
    std::vector<std::uint8_t> palette;
    palette.reserve(picture.palette().size() * 3);
    for (const anim::Rgb& c : picture.palette()) {
      palette.insert(palette.end(), {c.red, c.green, c.blue});
    }
    (void)out.append(targa::targa_head_colour_mapped(picture.width(), picture.height(), palette));
    (void)out.append(picture.indices());
  }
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
// decodes the next, as many as processors, the address space and the
// descriptors allow; each batch of pictures waits on the disk once, so the
// larger the better (measured: 128 pictures a batch take two thirds of the
// time of 16). A held picture keeps its descriptor: two batches stay within
// the process's limit.
constexpr int kMostPictureWriters = 24;
constexpr std::size_t kMostPicturesABatch = 128;
// Hidden files (where none can be unnamed) commit sooner, so that the
// writers and two batches of them stay within the places the signal
// handler watches.
constexpr std::size_t kWatchedPicturesABatch = 16;

// Descriptors the process may still open: its limit less those open.
std::optional<std::size_t> descriptors_free() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  std::size_t open = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++open;
  }
  if (ec || open == 0) return std::nullopt;
  --open;  // the listing's own
  return limit.rlim_cur > open ? static_cast<std::size_t>(limit.rlim_cur) - open : 0;
}

// How many pictures are written at once and held for a batch's commit,
// within the descriptors there are: a writer holds its picture's file and,
// while it makes one, two more for its folder's path; a commit holds two
// and one to sync the folder.
struct WritingRoom {
  int writers = 1;  // 0: on the calling thread, the walk's own picture written as it is
  std::size_t batch = 1;
};
// A writer's job holds a copy of its picture, and twice as many jobs as
// writers wait: the copies stay within this, and a picture too large for
// one is written on the calling thread, uncopied.
constexpr std::size_t kCopiesBytes = std::size_t{256} << 20;
// A PNG picture of a frame up to this large is made in memory and kept for
// the frames after it that change nothing; a job then holds it beside its
// copy of the frame.
constexpr std::size_t kKeptPictureBytes = std::size_t{16} << 20;

WritingRoom writing_room(std::size_t picture_bytes, bool kept) {
  constexpr std::size_t kWriterDescriptors = 3;
  constexpr std::size_t kCommitDescriptors = 3;
  constexpr std::size_t kWriterBytes = std::size_t{24} << 20;  // a stack, a picture, its PNG
  WritingRoom room;
  const std::size_t held = (kept ? 2 : 1) * 3 * picture_bytes;
  const std::size_t copies = picture_bytes > 0 ? kCopiesBytes / held : 0;
  const int most =
      std::min(threads_in_address_space(std::min(kMostPictureWriters, processors()), kWriterBytes),
               static_cast<int>(std::min<std::size_t>(copies, kMostPictureWriters)));
  if (most == 0) return {0, 1};
  const std::optional<std::size_t> free = descriptors_free();
  if (!free) {
    room.writers = most;
    room.batch = kMostPicturesABatch;
    return room;
  }
  const std::size_t spare = *free > kCommitDescriptors ? *free - kCommitDescriptors : 0;
  // Half for the writers, half for the pictures the batches hold.
  room.writers = std::clamp(static_cast<int>(spare / 2 / kWriterDescriptors), 1, most);
  const std::size_t writing = static_cast<std::size_t>(room.writers) * kWriterDescriptors;
  room.batch =
      std::clamp<std::size_t>(spare > writing ? (spare - writing) / 2 : 1, 1, kMostPicturesABatch);
  return room;
}

// Writes the pictures, committed once the check has passed. Returns the
// exit status, the failure reported: the check's first, then a write's,
// then the walk's.
int write_pictures(const OpenAnimation& animation, const FramePictures& pictures, FileCheck& check,
                   const Streams& streams) {
  const anim::AnimationHeader& header = animation.header;
  const std::size_t picture_bytes = static_cast<std::size_t>(header.width) *
                                    static_cast<std::size_t>(header.height) *
                                    (header.image_kind() == anim::ImageKind::indexed ? 1 : 2);
  const bool keeps = pictures.format == PictureFormat::png && picture_bytes <= kKeptPictureBytes;
  const WritingRoom room = writing_room(picture_bytes, keeps);
  OutputBatch batch(room.batch, kWatchedPicturesABatch, [&] {
    const auto& found = check.result();
    return found ? Status{} : Status{found.error()};
  });
  Workers writers(room.writers);
  std::size_t written_here = 0;  // on the calling thread
  Progress progress(streams.progress, "extract", pictures.wanted);
  const PictureFormat format = pictures.format;
  std::shared_ptr<KeptPicture> kept;  // the last frame that changed, when kept
  const Status walked = walk_frames(
      animation, progress, [&](const anim::FrameImage& picture, const anim::FrameInfo& info) {
        if (info.index >= pictures.wanted) return Status{};
        std::filesystem::path target = pictures.dir / pictures.name_of(info.index);
        const auto on_turn = [&](const std::function<Status()>& job) {
          if (room.writers > 0) return writers.submit(job);
          const Status done = job();
          if (done) ++written_here;
          return done;
        };
        if (kept && changes_nothing(info)) {
          return on_turn([target = std::move(target), kept, &batch] {
            return write_again(target, *kept, batch);
          });
        }
        if (keeps) kept = std::make_shared<KeptPicture>();
        const auto write = [format, kept, &batch](const std::filesystem::path& to,
                                                  const anim::FrameImage& image) {
          return format == PictureFormat::png ? write_frame_png(to, image, batch, kept.get())
                                              : write_frame_targa(to, image, batch);
        };
        if (room.writers == 0) return on_turn([&] { return write(target, picture); });
        return writers.submit(
            [target = std::move(target), copy = picture, write] { return write(target, copy); });
      });
  // After a failure the pictures not yet committed are dropped with the
  // batch: their names keep what they held.
  Status written = writers.finish();
  if (written) written = batch.finish();
  progress.clear();
  if (const auto& found = check.result(); !found) return report(streams, found.error());
  if (!written) return report(streams, written.error());
  // Salvaging, the walk ends at the fault already named.
  if (!walked && writers.succeeded() + written_here < pictures.wanted) {
    return report(streams, walked.error());
  }
  return kExitOk;
}

int run_extract(const Arguments& args, const Streams& streams) {
  FramePictures pictures;
  pictures.format =
      args.choice("--format", "png") == "tga" ? PictureFormat::tga : PictureFormat::png;
  pictures.dir = std::filesystem::path(args[1]);

  auto animation = open_animation(args[0]);
  if (!animation) return report(streams, animation.error());
  const bool salvage = args.given("--salvage");
  const bool force = args.given("--force");
  // One of our own files, whose header counts its frames in full, is
  // checked beside the extraction: no picture takes its place before the
  // check has found no fault, and a folder made meanwhile goes again when
  // it does. Salvaging and the family's files, whose frame count only the
  // walk tells, wait for the check first.
  // A large picture is checked first instead, so that the check's walk and
  // its picture are gone before the extraction's.
  constexpr std::size_t kBesidePixels = std::size_t{32} << 20;
  const bool beside = !salvage && animation->header.member == anim::Member::own &&
                      static_cast<std::size_t>(animation->header.width) *
                              static_cast<std::size_t>(animation->header.height) <=
                          kBesidePixels;
  FileCheck check(*animation, salvage, beside, streams);
  if (!beside) {
    if (const auto& found = check.result(); !found) return report(streams, found.error());
  }
  MadeFolders made(pictures.dir);
  // Held until the last picture is in place.
  const auto folder = prepare_frame_folder(pictures.dir, std::filesystem::path(args[0]), force);
  if (!folder) {
    if (const auto& usable = check.result(); !usable) return report(streams, usable.error());
    return report(streams, folder.error());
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
  FramePictures written = pictures;
  written.dir = (*folder)->pictures_go();
  if (const int status = write_pictures(*animation, written, check, streams); status != kExitOk) {
    return status;
  }
  if (const Status placed = (*folder)->finish(); !placed) return report(streams, placed.error());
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
        "  --force              replace the frame pictures DIR already holds: the\n"
        "                       new ones are all written first and then take their\n"
        "                       place, the earlier ones left over removed; without\n"
        "                       it such a folder is refused, so that old frames\n"
        "                       never mix with new ones\n"
        "  --salvage            write the frames before a damaged file's first\n"
        "                       fault instead, naming the fault on standard error\n"
        "\n"
        "Exit status: 0 on success, 1 when the file is damaged or cannot be read,\n"
        "DIR holds frame pictures or a picture cannot be written, 2 on a wrong\n"
        "command line.\n",
    .run = run_extract,
};

}  // namespace zoetra::view
