// The converter's runs with file faults injected through its machine
// (tests/support/fake_machine.h), in the plain loop and in the pipeline
// alike: a picture that vanishes after the search, reads that fail or come
// short, a disk that fills at a chosen byte. Each run ends as the program
// does, with the documented message, and leaves the output name as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anim/reader.h"
#include "driver/batch.h"
#include "driver/console.h"
#include "driver/options.h"
#include "tests/support/console_capture.h"
#include "tests/support/converter_console.h"
#include "tests/support/fake_machine.h"
#include "tests/support/scratch_dir.h"
#include "tools/targa_file.h"

namespace zoetra::driver {
namespace {

namespace fs = std::filesystem;
using zoetra::testing::console_of;
using zoetra::testing::FakeMachine;
using zoetra::testing::kCannotOpen;
using zoetra::testing::kCannotRead;
using zoetra::testing::kCannotWrite;
using zoetra::testing::read_file;
using zoetra::testing::ScratchDir;
using zoetra::testing::solid_targa;
using zoetra::testing::write_file;
using Bytes = std::vector<std::uint8_t>;

struct Converted {
  int status = 0;  // as the program would exit
  std::string out;
  std::optional<Error> error;
};

// The program's run in `folder` on `machine`: its command line parsed, the
// run made and its end reported, as main() does.
Converted convert(const fs::path& folder, std::vector<std::string> args, FakeMachine& machine) {
  const fs::path saved = fs::current_path();
  fs::current_path(folder);
  const std::vector<std::string_view> arguments(args.begin(), args.end());
  Converted converted;
  converted.out = console_of([&](Console& console) {
    const ParseOutcome parsed = parse_command_line(arguments);
    const Options* options = parsed ? std::get_if<Options>(&*parsed) : nullptr;
    EXPECT_NE(options, nullptr);
    if (options != nullptr) {
      console.quiet(options->quiet);
      if (const Result<void> ran = run_batch(*options, console, machine); !ran) {
        converted.error = ran.error();
        report(console, ran.error());
        converted.status = 1;
      }
    }
  });
  fs::current_path(saved);
  return converted;
}

// Both ways of writing the frames: one processor free, and many.
constexpr unsigned kFreeProcessors[] = {1, 64};

// Whichever picture cannot be opened at its turn, in either loop, it is
// named before its message, and the next line says why.
TEST(Faults, PictureThatVanishesAfterTheSearch) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    int pictures;
    std::string name;
    int occurrence;
    int error;
    std::string reason;
  } cases[] = {
      {"the first picture",
       {"FRAME*", "OUT"},
       2,
       "FRAME1.TGA",
       1,
       ENOENT,
       "No such file or directory"},
      {"a later picture",
       {"FRAME*", "OUT"},
       4,
       "FRAME3.TGA",
       1,
       ENOENT,
       "No such file or directory"},
      {"a later picture that may not be read",
       {"FRAME*", "OUT"},
       4,
       "FRAME3.TGA",
       1,
       EACCES,
       "Permission denied"},
      // The first picture is read twice: for the key frame and the closing frame.
      {"the first picture at the closing frame",
       {"FRAME*", "OUT", "/pp"},
       3,
       "FRAME1.TGA",
       2,
       ENOENT,
       "No such file or directory"},
  };
  for (const auto& c : cases) {
    for (const unsigned free : kFreeProcessors) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(free) + " processors free");
      const ScratchDir dir;
      for (int i = 1; i <= c.pictures; ++i) {
        write_file(dir / ("FRAME" + std::to_string(i) + ".TGA"),
                   solid_targa(32, 24, static_cast<HiColor>(0x7C00 >> i)));
      }
      FakeMachine machine;
      machine.free_processors(free);
      machine.vanish(c.name, c.occurrence, c.error);
      const Converted o = convert(dir.path(), c.args, machine);
      EXPECT_EQ(o.status, 1) << o.out;
      const std::string named = "Reading " + c.name + " " + std::string(kCannotOpen) + "(" +
                                c.name + ": " + c.reason + ")\n";
      EXPECT_TRUE(o.out.ends_with(named)) << o.out;
      // The error names the picture that failed, and how.
      ASSERT_TRUE(o.error.has_value());
      EXPECT_EQ(o.error->cause, Cause::load);
      EXPECT_EQ(o.error->status, LoadStatus::cannot_open);
      EXPECT_EQ(o.error->system_error, c.error);
      EXPECT_TRUE(o.error->path.ends_with(c.name)) << o.error->path;
      EXPECT_FALSE(fs::exists(dir / "OUT.FLI"));
      // The pipeline opens pictures ahead of their turn.
      EXPECT_GE(machine.opens(c.name), c.occurrence);
    }
  }
}

// Reads that come a few bytes at a time give the same file and console; a
// read that fails part way, wherever it does, is "Can't read file.".
TEST(Faults, ShortAndFailingReads) {
  const ScratchDir dir;
  // Large enough for the pipeline to read in pieces, and run-length coded.
  write_file(dir / "FRAME1.TGA", solid_targa(320, 200, 0x7C00));
  write_file(dir / "FRAME2.TGA", solid_targa(320, 200, 0x03E0));
  write_file(dir / "FRAME3.TGA", solid_targa(16, 16, 0x001F));
  for (const unsigned free : kFreeProcessors) {
    SCOPED_TRACE(std::to_string(free) + " processors free");
    FakeMachine plain;
    plain.free_processors(free);
    plain.output_in_memory();
    const Converted whole = convert(dir.path(), {"FRAME*", "OUT"}, plain);
    ASSERT_EQ(whole.status, 0) << whole.out;
    ASSERT_TRUE(plain.committed());
    for (const std::size_t most : {1u, 7u, 4096u}) {
      SCOPED_TRACE(most);
      FakeMachine machine;
      machine.free_processors(free);
      machine.output_in_memory();
      machine.short_reads(most);
      const Converted o = convert(dir.path(), {"FRAME*", "OUT"}, machine);
      EXPECT_EQ(o.out, whole.out);
      EXPECT_TRUE(machine.committed());
      EXPECT_TRUE(machine.output() == plain.output());
    }
    for (const std::size_t at : {0u, 10u, 18u, 1000u, 128000u - 1}) {
      SCOPED_TRACE(at);
      FakeMachine machine;
      machine.free_processors(free);
      machine.fail_read("FRAME2.TGA", at);
      const Converted o = convert(dir.path(), {"FRAME*", "OUT"}, machine);
      EXPECT_EQ(o.status, 1);
      // Named before its message, in the plain loop and the pipeline alike.
      EXPECT_TRUE(
          o.out.ends_with("compressing... \nReading FRAME2.TGA " + std::string(kCannotRead)))
          << o.out;
      // A quiet run shows nothing else.
      FakeMachine quiet;
      quiet.free_processors(free);
      quiet.fail_read("FRAME2.TGA", at);
      EXPECT_EQ(convert(dir.path(), {"FRAME*", "OUT", "-q"}, quiet).out,
                "Reading FRAME2.TGA " + std::string(kCannotRead));
      EXPECT_FALSE(fs::exists(dir / "OUT.FLI"));
    }
  }
}

// A disk that fills at any byte, up to the last one of the file, fails the
// run with "Can't write file." and the animation is never put in place.
TEST(Faults, DiskThatFillsAtAnyPoint) {
  const ScratchDir dir;
  write_file(dir / "FRAME1.TGA", solid_targa(320, 200, 0x7C00));
  write_file(dir / "FRAME2.TGA", solid_targa(100, 100, 0x03E0));
  write_file(dir / "FRAME3.TGA", solid_targa(16, 16, 0x001F));
  FakeMachine plain;
  plain.output_in_memory();
  ASSERT_EQ(convert(dir.path(), {"FRAME*", "OUT"}, plain).status, 0);
  const std::size_t size = plain.output().size();
  ASSERT_GT(size, 128u);
  for (const unsigned free : kFreeProcessors) {
    for (const std::size_t room :
         {std::size_t{0}, std::size_t{127}, std::size_t{128}, size / 2, size - 1}) {
      SCOPED_TRACE(std::to_string(room) + " bytes of room, " + std::to_string(free) + " free");
      FakeMachine machine;
      machine.free_processors(free);
      machine.output_in_memory(room);
      const Converted o = convert(dir.path(), {"FRAME*", "OUT"}, machine);
      EXPECT_EQ(o.status, 1);
      EXPECT_TRUE(o.out.ends_with(kCannotWrite)) << o.out;
      EXPECT_FALSE(machine.committed());
      // The error names the output and where writing it failed: no later
      // than the room there was, and after every write that fitted.
      ASSERT_TRUE(o.error.has_value());
      EXPECT_EQ(o.error->cause, Cause::write);
      EXPECT_EQ(o.error->write, anim::WriteCause::stream_failed);
      EXPECT_EQ(o.error->path, "OUT.FLI");
      EXPECT_LE(o.error->offset, room);
      EXPECT_GE(o.error->offset, room < 128 ? 0u : 128u);
    }
    FakeMachine exact;
    exact.free_processors(free);
    exact.output_in_memory(size);
    EXPECT_EQ(convert(dir.path(), {"FRAME*", "OUT"}, exact).status, 0);
    EXPECT_TRUE(exact.output() == plain.output());
  }
}

}  // namespace
}  // namespace zoetra::driver
