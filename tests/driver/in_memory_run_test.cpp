// A run over pictures handed over in memory gives what the program gives for
// the same pictures on disk: the same console text and way of ending, and
// after a finished run the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anim/memory_stream.h"
#include "driver/batch.h"
#include "driver/console.h"
#include "driver/frame_list.h"
#include "driver/options.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_machine.h"
#include "tests/support/scratch_dir.h"
#include "tools/scene.h"
#include "tools/targa_file.h"

namespace zoetra::driver {
namespace {

namespace fs = std::filesystem;
using zoetra::testing::console_of;

// Picture `index` of the scene, drawn at the size given.
std::vector<std::uint8_t> picture(int width, int height, int index) {
  const scene::Look look{.picture = {width, height}};
  return zoetra::testing::TargaFile{.width = static_cast<std::uint16_t>(width),
                                    .height = static_cast<std::uint16_t>(height),
                                    .pixels = scene::draw(look, index, 8)}
      .bytes();
}

struct Outcome {
  std::optional<Error> error;
  std::string console;
  std::vector<std::uint8_t> file;
};

Outcome on_disk(const fs::path& dir, Options options) {
  options.input_pattern = (dir / "*.TGA").string();
  options.output_name = (dir / "OUT.FLI").string();
  Outcome outcome;
  outcome.console = console_of([&](Console& console) {
    // One processor free: the plain loop, which run_pictures shares.
    zoetra::testing::FakeMachine machine;
    machine.free_processors(1);
    if (const Result<void> ran = run_batch(options, console, machine); !ran) {
      outcome.error = ran.error();
      report(console, *outcome.error);
    }
  });
  outcome.file = zoetra::testing::read_file(dir / "OUT.FLI");
  fs::remove(dir / "OUT.FLI");
  return outcome;
}

// The names as entries of the frame list (folder included), in the order given.
Outcome in_memory(const std::vector<std::string>& names,
                  const std::map<std::string, std::vector<std::uint8_t>>& pictures,
                  const Options& options) {
  struct Held final : PictureSource {
    explicit Held(const std::map<std::string, std::vector<std::uint8_t>>& held) : pictures(held) {}
    Result<std::unique_ptr<PictureFile>> open(const std::string& name) override {
      const auto found = pictures.find(name);
      if (found == pictures.end()) return open_error(name, ENOENT);
      return picture_in_memory(found->second);
    }
    const std::map<std::string, std::vector<std::uint8_t>>& pictures;
  } read(pictures);
  Outcome outcome;
  anim::MemoryStream output;
  outcome.console = console_of([&](Console& console) {
    if (const Result<void> ran = run_pictures(names, options, read, console, output); !ran) {
      outcome.error = ran.error();
      report(console, *outcome.error);
    }
  });
  outcome.file = output.bytes();
  return outcome;
}

TEST(InMemoryRun, SameAsTheProgramOnDisk) {
  struct Picture {
    const char* name;
    int width;
    int height;
    std::size_t keep = 0;  // bytes kept, 0 for all
  };
  struct Case {
    const char* name;
    std::vector<Picture> pictures;
    bool ping_pong = false;
    bool dither = false;
    int speed = 0;
  };
  const std::vector<Case> cases = {
      {"full pictures, ping-pong",
       {{"F1.TGA", 640, 480}, {"F2.TGA", 640, 480}, {"F3.TGA", 640, 480}},
       true,
       false,
       7},
      // Taken in the order of their names in capitals; smaller ones leave the
      // picture of two frames before around them.
      {"smaller pictures, mixed case",
       {{"b2.tga", 300, 200}, {"A10.TGA", 640, 480}, {"a9.Tga", 120, 90}, {"B1.TGA", 50, 400}},
       true},
      {"dithered", {{"S1.TGA", 640, 480}, {"S2.TGA", 400, 300}}, false, true, 200},
      {"one picture", {{"ONLY.TGA", 640, 480}}, true},
      {"a picture cut short",
       {{"C1.TGA", 640, 480}, {"C2.TGA", 640, 480}, {"C3.TGA", 640, 480, 900}}},
      {"an unknown kind", {{"U1.TGA", 640, 480, 0}, {"U2.TGA", 640, 480, 18}}},
      {"no pictures", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const zoetra::testing::ScratchDir dir;
    std::vector<std::string> names;
    std::map<std::string, std::vector<std::uint8_t>> pictures;
    int index = 0;
    for (const Picture& p : c.pictures) {
      std::vector<std::uint8_t> bytes = picture(p.width, p.height, index++);
      if (p.keep != 0) bytes.resize(p.keep);
      if (p.keep == 18) bytes[2] = 4;  // an image type that is not read
      zoetra::testing::write_file(dir / p.name, bytes);
      const std::string entry = (dir / p.name).string();
      names.insert(names.begin(), entry);  // given in reverse
      pictures[entry] = bytes;
    }
    Options options;
    // Named alike, for the closing line.
    options.output_name = (dir.path() / "OUT.FLI").string();
    options.input_pattern = (dir.path() / "*.TGA").string();
    options.ping_pong = c.ping_pong;
    options.dither = c.dither;
    options.speed = c.speed;
    const Outcome disk = on_disk(dir.path(), options);
    const Outcome memory = in_memory(names, pictures, options);
    EXPECT_EQ(memory.error, disk.error);
    EXPECT_EQ(memory.console, disk.console);
    if (disk.error) {
      // A run that fails leaves no file on disk; in memory the frames
      // written before the failure stay with the caller.
      EXPECT_TRUE(disk.file.empty()) << disk.file.size();
    } else {
      EXPECT_TRUE(memory.file == disk.file) << memory.file.size() << " and " << disk.file.size();
    }
  }
}

TEST(InMemoryRun, TooManyPicturesEndsBeforeAnyIsRead) {
  const std::vector<std::string> names(kMaxFrames + 1, "F.TGA");
  const std::map<std::string, std::vector<std::uint8_t>> none;
  const Outcome outcome = in_memory(names, none, Options{});
  EXPECT_EQ(outcome.error, Error{.cause = Cause::too_many_files});
  EXPECT_EQ(fatal_message(*outcome.error), kTooManyFiles);
  EXPECT_EQ(outcome.console,
            std::string(kBanner) + std::string(kBanner) + std::string(kTooManyFiles) + "\n");
  EXPECT_TRUE(outcome.file.empty());
}

// A refused picture ends the run with the Targa reader's cause in the error,
// whichever loop read it, beside the status whose text the console prints.
TEST(InMemoryRun, RefusedPictureCarriesItsCause) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    bool fit;
    targa::Cause refusal;
    LoadStatus status;
    std::string_view note = "";  // the line after the status's text, past "(" and the name
  };
  const auto set = [](std::size_t at, std::uint8_t value) {
    return [=](std::vector<std::uint8_t>& bytes) { bytes[at] = value; };
  };
  const auto keep = [](std::size_t size) {
    return [=](std::vector<std::uint8_t>& bytes) { bytes.resize(size); };
  };
  const std::vector<Case> cases = {
      {"header cut short", keep(12), false, targa::Cause::header_cut_short,
       LoadStatus::cannot_read},
      {"image type 4", set(2, 4), false, targa::Cause::unsupported_kind, LoadStatus::unknown_type},
      {"width 0", set(12, 0), false, targa::Cause::no_pixels, LoadStatus::unknown_type},
      {"width 1025", set(13, 4), false, targa::Cause::too_large, LoadStatus::unknown_type,
       " is 1088 x 48: pictures over 1024 x 1024 are read with --fit)\n"},
      {"rows cut short", keep(900), false, targa::Cause::pixels_cut_short, LoadStatus::cannot_read},
      {"rows cut short, scaled", keep(900), true, targa::Cause::pixels_cut_short,
       LoadStatus::cannot_read},
      {"image ID cut short",
       [](std::vector<std::uint8_t>& bytes) {
         bytes[0] = 40;
         bytes.resize(30);
       },
       false, targa::Cause::image_id_cut_short, LoadStatus::cannot_read},
  };
  for (const Case& c : cases) {
    for (const unsigned free : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(free) + " free");
      const zoetra::testing::ScratchDir dir;
      zoetra::testing::write_file(dir / "F1.TGA", picture(64, 48, 0));
      std::vector<std::uint8_t> bad = picture(64, 48, 1);
      c.damage(bad);
      zoetra::testing::write_file(dir / "F2.TGA", bad);
      Options options;
      options.input_pattern = (dir.path() / "*.TGA").string();
      options.output_name = (dir.path() / "OUT.FLI").string();
      options.fit = c.fit;
      std::optional<Error> error;
      const std::string printed = console_of([&](Console& console) {
        zoetra::testing::FakeMachine machine;
        machine.free_processors(free);
        if (const Result<void> ran = run_batch(options, console, machine); !ran) {
          error = ran.error();
          report(console, *error);
        }
      });
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->cause, Cause::load);
      EXPECT_EQ(error->refusal, c.refusal);
      EXPECT_EQ(error->status, c.status);
      std::string text(load_status_message(c.status));
      if (!c.note.empty()) text.append("(").append((dir / "F2.TGA").string()).append(c.note);
      EXPECT_EQ(printed.substr(printed.size() - std::min(printed.size(), text.size())), text);
    }
  }
}

}  // namespace
}  // namespace zoetra::driver
