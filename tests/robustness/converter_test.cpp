// The converter on bad input, end to end: whatever a picture holds, whatever
// happens to it or to the output file, the run ends with the documented
// message on standard error and exit status 1, and leaves its
// inputs and the output name as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "anim/reader.h"
#include "common/canvas.h"
#include "targa/targa_writer.h"
#include "targa_parts.h"
#include "tests/support/converter_console.h"
#include "tests/support/program.h"
#include "tests/support/scratch_dir.h"

namespace zoetra::robustness {
namespace {

namespace fs = std::filesystem;
using zoetra::testing::kCannotOpen;
using zoetra::testing::kCannotRead;
using zoetra::testing::kCannotWrite;
using zoetra::testing::kUnknownType;
using zoetra::testing::Outcome;
using zoetra::testing::read_file;
using zoetra::testing::run_program;
using zoetra::testing::ScratchDir;
using zoetra::testing::solid_targa;
using zoetra::testing::write_file;

#ifdef ZOETRA_PROGRAM
const fs::path kProgram = ZOETRA_PROGRAM;
#else
// An empty path is the sign by which SetUp skips the tests of the fixture.
const fs::path kProgram;
#endif

// Region boundaries and middles of a picture, and the first bytes of its
// pixel data, where run-length packets are cut between count byte and pixel.
std::vector<std::size_t> cut_points(const TargaFile& t) {
  const std::size_t size = t.bytes().size();
  // A set, because an empty ID or colour map starts where the next region does and would give the
  // same cut twice. 17 bytes is one short of the 18-byte Targa header.
  std::set<std::size_t> cuts = {0, 1, 17, t.id_start(), t.map_start(), t.pixel_start(), size - 1};
  if (!t.id.empty()) cuts.insert(t.id_start() + t.id.size() / 2);
  if (!t.colour_map.empty()) cuts.insert(t.map_start() + t.colour_map.size() / 2);
  for (std::size_t k = 1; k <= 5; ++k) cuts.insert(t.pixel_start() + k);
  cuts.insert(t.pixel_start() + t.pixels.size() / 2);
  std::vector<std::size_t> out;
  for (const std::size_t c : cuts) {
    // A cut equal to the size would leave the picture whole, and one beyond it would carry the
    // iterators of the caller past the end of the data.
    if (c < size) out.push_back(c);
  }
  return out;
}

// Runs the real program in a scratch folder. gtest builds a new fixture for each test, so no files
// pass between tests, but those of one test stay from one convert() to the next. The loops below
// rely on that to have an earlier OUT.FLI in place when a later run fails.
class Converter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kProgram.empty()) GTEST_SKIP() << "the converter is not part of this build";
  }

  fs::path at(const std::string& name) const { return folder_.path() / name; }
  void put(const std::string& name, const Bytes& bytes) const { write_file(at(name), bytes); }

  // The names in the arguments are relative to the scratch folder, where the program is run. With
  // the default arguments the result is OUT.FLI, the name output_now() looks at.
  Outcome convert(std::vector<std::string> args = {"FRAME*", "OUT"}) const {
    return run_program({.path = kProgram, .args = args, .folder = folder_.path()});
  }

  // The run failed in the ordinary way: `message` on standard error, then
  // at most the line in parentheses that says which picture and why.
  static void expect_failure(const Outcome& o, std::string_view message) {
    EXPECT_TRUE(o.exited && o.status == 1) << o.describe();
    EXPECT_TRUE(o.err.starts_with(message)) << o.describe();
    // The min keeps substr from throwing when standard error is shorter than the message; the note
    // is then empty and only the check above fails.
    const std::string_view note =
        std::string_view(o.err).substr(std::min(message.size(), o.err.size()));
    // The first newline must also be the last character, which limits the note to a single line.
    EXPECT_TRUE(note.empty() || (note.starts_with('(') && note.ends_with(")\n") &&
                                 note.find('\n') == note.size() - 1))
        << o.describe();
    EXPECT_EQ(o.out.find(message), std::string::npos) << o.describe();
  }
  // A finished run says nothing on standard error but, for a picture larger
  // than the canvas, the one line that warns it is cut.
  static void expect_success(const Outcome& o) {
    EXPECT_TRUE(o.exited && o.status == 0) << o.describe();
    // The test pictures of 1024 columns or rows are larger than the 640 x 480 canvas, so this
    // warning has to be allowed for them to count as converted.
    const bool cut = o.err.starts_with("Warning: ") && o.err.ends_with("; --fit scales it.\n") &&
                     o.err.find('\n') == o.err.size() - 1;
    EXPECT_TRUE(o.err.empty() || cut) << o.describe();
  }

  // The output is a finished animation of `frames` frames, key frame included.
  void expect_animation(const std::string& name, std::size_t frames) const {
    const Bytes file = read_file(at(name));
    const anim::WalkResult walked = anim::walk_animation(file);
    // gtest evaluates the streamed text only when the check fails, so error() is not asked of a
    // walk that succeeded.
    EXPECT_TRUE(walked.status) << name << ": " << walked.status.error().reason() << " at byte "
                               << walked.status.error().offset;
    EXPECT_EQ(walked.frames_in_file, frames) << name;
  }

  // What the output name holds, to compare with after a run that failed:
  // nothing (no file), or the earlier file byte for byte.
  std::optional<Bytes> output_now(const std::string& name = "OUT.FLI") const {
    // A missing file and an empty one must compare as different: the first gives nullopt, the
    // second an empty vector. A failed run that left an empty output behind is therefore noticed.
    if (!fs::exists(at(name))) return std::nullopt;
    return read_file(at(name));
  }

  ScratchDir folder_;
};

// The first picture's cuts run with no output present. Its whole version then makes OUT.FLI, so
// the cuts of the pictures after it check that an existing animation survives a failed run. Moving
// the whole conversion out of the loop would lose that second check.
TEST_F(Converter, PictureCutShortInAnyRegionCannotBeRead) {
  for (const auto& [name, parts] : all_pictures()) {
    const Bytes whole = parts.bytes();
    for (const std::size_t cut : cut_points(parts)) {
      SCOPED_TRACE(name + " cut to " + std::to_string(cut) + " of " + std::to_string(whole.size()));
      put("FRAME1.TGA", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
      const auto before = output_now();
      const Outcome o = convert();
      expect_failure(o, kCannotRead);
      EXPECT_EQ(output_now(), before);
    }
    // The uncut picture converts, so each cut above is what was refused.
    put("FRAME1.TGA", whole);
    SCOPED_TRACE(name + " whole");
    expect_success(convert());
    expect_animation("OUT.FLI", 2);
  }
}

// Two good pictures come first, so the run fails after it has already compressed frames. As no run
// in this test succeeds, OUT.FLI must be absent each time: a partial animation may not be left
// under the output name.
TEST_F(Converter, LaterPictureCutShortKeepsTheFramesBefore) {
  put("FRAME1.TGA", solid_targa(32, 24, 0x001F));
  put("FRAME2.TGA", solid_targa(32, 24, 0x03E0));
  for (const auto& [name, parts] : all_pictures()) {
    SCOPED_TRACE(name);
    const Bytes whole = parts.bytes();
    put("FRAME3.TGA",
        Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(parts.pixel_start() + 2)));
    const Outcome o = convert();
    expect_failure(o, kCannotRead);
    // The picture that failed is named before its message.
    EXPECT_TRUE(o.out.ends_with("compressing... \nReading FRAME3.TGA ")) << o.out;
    EXPECT_EQ(output_now(), std::nullopt);
  }
}

// One picture with unusual header fields or pixel data. The picture is built by a function when
// the test reaches it, and `message` is only a view, so it must point at text that outlives the
// list, as the literals and constants here do.
struct HeaderCase {
  const char* what;
  std::function<TargaFile()> make;
  std::string_view message;  // empty: the picture is accepted
};

// Takes the picture by value and changes just that copy. Nothing else is adjusted to match, so a
// changed field can contradict the data behind it, which is what most cases want; a case meant to
// be consistent must resize the data itself.
TargaFile with(TargaFile t, const std::function<void(TargaFile&)>& change) {
  change(t);
  return t;
}

std::vector<HeaderCase> header_cases() {
  std::vector<HeaderCase> cases;

  // Image types without a row in the format table, or without the pixel size.
  for (const std::uint8_t type :
       std::initializer_list<std::uint8_t>{0, 4, 5, 6, 7, 8, 12, 128, 255}) {
    // `type` is captured by value because the outer lambda is kept and called after the loop has
    // ended. The inner one may capture by reference, since with() calls it at once.
    cases.push_back({"image type",
                     [type] { return with(raw_grey(), [&](auto& t) { t.image_type = type; }); },
                     kUnknownType});
  }
  cases.push_back({"colour-mapped, 24-bit pixels",
                   [] { return with(mapped_with_id(), [](auto& t) { t.depth = 24; }); },
                   kUnknownType});
  cases.push_back({"true colour, 8-bit pixels",
                   [] { return with(raw_grey(), [](auto& t) { t.image_type = 2; }); },
                   kUnknownType});
  cases.push_back({"grey, 16-bit pixels",
                   [] { return with(raw_grey(), [](auto& t) { t.depth = 16; }); }, kUnknownType});
  // Depths are rounded down to whole bytes, as the accepted depth of 31 shows (31 / 8 = 3). So 7
  // gives 0 bytes and 40 gives 5, the values on either side of the 1 to 4 bytes a pixel can have.
  for (const std::uint8_t depth : std::initializer_list<std::uint8_t>{0, 7, 40, 64, 255}) {
    cases.push_back(
        {"pixel depth",
         [depth] { return with(raw_true32_bottom_up(), [&](auto& t) { t.depth = depth; }); },
         kUnknownType});
  }
  // 1025 is one over the largest side read without --fit. 0x8000 and 0xFFFF would be negative as
  // signed 16-bit numbers, and must be refused under either reading. The pixel data stays that of
  // the small picture, yet the message is kUnknownType and not kCannotRead, so the size is judged
  // before the pixels.
  for (const std::uint16_t side :
       std::initializer_list<std::uint16_t>{0, 1025, 0x7FFF, 0x8000, 0xFFFF}) {
    cases.push_back({"width", [side] { return with(raw_grey(), [&](auto& t) { t.width = side; }); },
                     kUnknownType});
    cases.push_back({"height",
                     [side] { return with(raw_grey(), [&](auto& t) { t.height = side; }); },
                     kUnknownType});
  }
  // By the same rounding, 8 and 15 bits give entries of 1 byte, 40 gives 5 and 255 gives 31. None
  // is an entry size that a colour-mapped picture can use.
  for (const std::uint8_t bits : std::initializer_list<std::uint8_t>{0, 8, 15, 40, 255}) {
    cases.push_back(
        {"colour-map entry bits",
         [bits] { return with(mapped_with_id(), [&](auto& t) { t.entry_bits = bits; }); },
         kUnknownType});
  }

  // At the limits, and accepted.
  cases.push_back({"1024 x 1 grey",
                   [] {
                     return with(raw_grey(), [](auto& t) {
                       // Grey pixels take one byte, so the data is set to 1024 bytes to agree with
                       // the new size.
                       t.width = 1024;
                       t.height = 1;
                       t.pixels.assign(1024, 0x55);
                     });
                   },
                   ""});
  cases.push_back({"1 x 1024 grey",
                   [] {
                     return with(raw_grey(), [](auto& t) {
                       t.width = 1;
                       t.height = 1024;
                       t.pixels.assign(1024, 0xAA);
                     });
                   },
                   ""});
  cases.push_back({"1024 x 1024 in runs", rle_grey_large, ""});
  cases.push_back({"depth 31 reads as 24",
                   [] { return with(rle_true_colour(), [](auto& t) { t.depth = 31; }); }, ""});
  cases.push_back({"map entries of 39 bits read as 32",
                   [] {
                     return with(mapped_with_id(), [](auto& t) {
                       t.entry_bits = 39;
                       // 39 / 8 = 4 bytes an entry, so 16 entries need 64 bytes. Without the
                       // resize the map would reach into the pixels, as it does in the 32-bit case
                       // below.
                       t.colour_map.resize(16 * 4, 0x11);
                     });
                   },
                   ""});

  // Colour maps that lie about their size.
  cases.push_back(
      {"map longer than the file",
       [] { return with(mapped_with_id(), [](auto& t) { t.colour_map_length = 200; }); },
       kCannotRead});
  // The 16 entries are now taken as 4 bytes each, 64 in all, where the file has 48. The map
  // swallows 16 bytes of pixel data, and the picture runs out before its last pixel.
  cases.push_back({"map of 32-bit entries where there are 24-bit ones",
                   [] { return with(mapped_with_id(), [](auto& t) { t.entry_bits = 32; }); },
                   kCannotRead});
  cases.push_back({"map of 300 entries, more than the palette",
                   [] {
                     return with(mapped_with_id(), [](auto& t) {
                       t.colour_map_length = 300;
                       // An 8-bit pixel can select 256 entries at most. The other 44 still have to
                       // be passed over, or the pixels would be read from inside the map.
                       t.colour_map.resize(300 * 3, 0x42);
                     });
                   },
                   ""});
  // 0x8000 is -32768 as a signed 16-bit number. With the map's bytes in front there is more data
  // than the picture needs, so it converts, though its colours mean nothing.
  cases.push_back(
      {"negative map length: no map, its bytes read as pixels",
       [] { return with(mapped_with_id(), [](auto& t) { t.colour_map_length = 0x8000; }); }, ""});
  cases.push_back({"negative map length with too few pixels after it",
                   [] {
                     return with(mapped_with_id(), [](auto& t) {
                       t.colour_map_length = 0xFFFF;
                       t.colour_map.clear();
                       // 0xFFFF is -1, again no map. With the map's bytes gone there is nothing to
                       // make up for the pixel removed here.
                       t.pixels.pop_back();
                     });
                   },
                   kCannotRead});
  // The length field keeps its value but is not used, so the map's bytes are taken as the first
  // pixels, and there are enough to fill the picture.
  cases.push_back({"map type 0 with a length: nothing skipped",
                   [] { return with(mapped_with_id(), [](auto& t) { t.colour_map_type = 0; }); },
                   ""});
  cases.push_back({"map of 0-byte entries on a true-colour picture",
                   [] {
                     return with(raw_true32_bottom_up(), [](auto& t) {
                       t.colour_map_type = 1;
                       t.colour_map_length = 5000;
                       // 7 / 8 = 0 bytes an entry, so 5000 entries take no room and the pixels are
                       // found where they would be without a map. The size that is refused on a
                       // mapped picture does no harm here, where no pixel looks up a colour.
                       t.entry_bits = 7;
                     });
                   },
                   ""});
  // A map is passed over even when the pixels do not use it: 32767 entries of 4 bytes make 131068
  // bytes, far beyond the end of this file.
  cases.push_back({"huge map on a grey picture",
                   [] {
                     return with(raw_grey(), [](auto& t) {
                       t.colour_map_type = 1;
                       t.colour_map_length = 0x7FFF;
                       t.entry_bits = 32;
                     });
                   },
                   kCannotRead});

  // Run-length packets that overrun the picture, or stop short of it.
  cases.push_back({"last run longer than the pixels left",
                   [] {
                     return with(rle_mapped_16bit(), [](auto& t) {
                       t.pixels.back() = 0x00;
                       // The last packet is three bytes, a count and a 16-bit pixel, so the count
                       // stands third from the end. In 0xFF the top bit marks a run and the low
                       // seven give 127 + 1 = 128 pixels. The run must be clipped to the picture.
                       t.pixels[t.pixels.size() - 3] = 0xFF;  // run of 128 where 39 are left
                     });
                   },
                   ""});
  cases.push_back({"last raw packet longer than the pixels left",
                   [] {
                     // Type 11 is run-length grey. A count byte without the top bit announces raw
                     // pixels, here 127 + 1 = 128. Reading must stop when the picture is full, not
                     // fail because the packet's other 107 pixels are absent.
                     return with(raw_grey(), [](auto& t) {
                       t.image_type = 11;
                       Bytes packets = {0x7F};  // 128 raw pixels announced, 21 follow
                       packets.insert(packets.end(), t.pixels.begin(), t.pixels.end());
                       t.pixels = packets;
                     });
                   },
                   ""});
  cases.push_back({"packets after the last pixel",
                   [] {
                     return with(rle_true_colour(), [](auto& t) {
                       add_run(t.pixels, 128, {1, 2, 3});
                       add_raw(t.pixels, {1, 2, 3, 4, 5, 6}, 3);
                     });
                   },
                   ""});
  cases.push_back({"one pixel short in the last run packet",
                   [] {
                     return with(rle_true_colour(), [](auto& t) {
                       // Replace everything by runs that cover 199 of 200 pixels.
                       t.pixels.clear();
                       // 128 + 71 = 199. add_run takes the number of pixels, not the count byte,
                       // which is one less.
                       add_run(t.pixels, 128, {9, 9, 9});
                       add_run(t.pixels, 71, {8, 8, 8});
                     });
                   },
                   kCannotRead});
  cases.push_back({"raw packet's pixels missing at the end",
                   [] {
                     return with(rle_true_colour(), [](auto& t) {
                       t.pixels.clear();
                       add_run(t.pixels, 128, {9, 9, 9});
                       // This is the count byte itself, so 71 means 72 pixels, and 128 + 72 would
                       // fill the 200. The 30 bytes that follow hold only 10 pixels of 3 bytes.
                       t.pixels.push_back(71);  // 72 raw pixels, only 10 there
                       t.pixels.resize(t.pixels.size() + 30, 0x33);
                     });
                   },
                   kCannotRead});
  // 255 is the most that the one-byte ID length in the header can express.
  cases.push_back({"image ID of 255 bytes, all there",
                   [] { return with(raw_grey(), [](auto& t) { t.id.assign(255, 'i'); }); }, ""});
  cases.push_back(
      {"right-to-left rows",
       [] { return with(raw_true32_bottom_up(), [](auto& t) { t.descriptor = 0x10; }); }, ""});
  // 0xCF leaves out 0x10 and 0x20, the two bits that give the corner where the rows start.
  cases.push_back({"every other descriptor bit set",
                   [] { return with(rle_true_colour(), [](auto& t) { t.descriptor = 0xCF; }); },
                   ""});
  return cases;
}

TEST_F(Converter, HeaderFieldsAtAndBeyondTheirLimits) {
  for (const HeaderCase& c : header_cases()) {
    const TargaFile parts = c.make();
    const Bytes file = parts.bytes();
    const auto header = parts.header();
    SCOPED_TRACE(std::string(c.what) + ", header bytes 2..17: " +
                 ::testing::PrintToString(std::vector<int>(header.begin() + 2, header.end())));
    put("FRAME1.TGA", file);
    // The earliest cases are refused before any output exists. Once an accepted case has made
    // OUT.FLI, later refusals must leave that file unchanged, so the order of the list decides
    // which of the two is checked.
    const auto before = output_now();
    const Outcome o = convert();
    if (c.message.empty()) {
      expect_success(o);
      expect_animation("OUT.FLI", 2);
    } else {
      expect_failure(o, c.message);
      EXPECT_EQ(output_now(), before);
    }
    EXPECT_EQ(read_file(at("FRAME1.TGA")), file) << "the input was changed";
  }
}

// The first run is there to make OUT.FLI, without which the comparison at the end would only show
// that no file appeared.
TEST_F(Converter, NothingMatchingCannotBeOpened) {
  put("OTHER.TGA", solid_targa(32, 24, 1));
  expect_success(convert({"OTHER", "OUT"}));  // an earlier animation of that name is kept
  const auto before = output_now();
  const Outcome o = convert();
  expect_failure(o, kCannotOpen);
  EXPECT_EQ(output_now(), before);
}

TEST_F(Converter, OnlyRegularFilesArePictures) {
  put("FRAME1.TGA", solid_targa(32, 24, 0x1234));
  fs::create_symlink("GONE.TGA", at("FRAME2.TGA"));  // leads nowhere
  fs::create_directory(at("FRAME3.TGA"));
  // Opening a pipe that nobody writes to would never return.
  ASSERT_EQ(::mkfifo(at("FRAME4.TGA").c_str(), 0644), 0);
  const Outcome o = convert();
  expect_success(o);
  EXPECT_EQ(o.out.find("FRAME2"), std::string::npos) << o.out;
  expect_animation("OUT.FLI", 2);  // the one picture and the closing frame
}

// /dev/full can be opened, but writing to it fails as on a full disk, so this reaches the write
// error and not the one for creating the file. The link is made once for the three runs: had one
// of them removed it, the next would write an ordinary file and succeed.
TEST_F(Converter, OutputThatCannotBeWritten) {
  if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
  put("FRAME1.TGA", solid_targa(32, 24, 0x1234));
  put("FRAME2.TGA", solid_targa(32, 24, 0x4321));
  fs::create_symlink("/dev/full", at("OUT.FLI"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"FRAME*", "OUT"}, std::vector<std::string>{"FRAME*", "OUT", "/pp"},
        std::vector<std::string>{"FRAME1", "OUT"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    expect_failure(convert(args), kCannotWrite);
  }
  EXPECT_EQ(read_file(at("FRAME1.TGA")), solid_targa(32, 24, 0x1234));
  EXPECT_EQ(read_file(at("FRAME2.TGA")), solid_targa(32, 24, 0x4321));
}

// Two ways for the opening itself to fail: a directory already has the name, or the folder named
// does not exist. The message gives the name with .FLI added.
TEST_F(Converter, OutputThatCannotBeCreated) {
  put("FRAME1.TGA", solid_targa(32, 24, 0x1234));
  fs::create_directory(at("OUT.FLI"));
  expect_failure(convert({"FRAME*", "OUT"}), "Can't open OUT.FLI for output.\n");
  expect_failure(convert({"FRAME*", "MISSING/OUT"}), "Can't open MISSING/OUT.FLI for output.\n");
  EXPECT_EQ(read_file(at("FRAME1.TGA")), solid_targa(32, 24, 0x1234));
}

// The extension given for the output is replaced, so FRAME1.TGA is written as FRAME1.FLI and the
// two names do not collide.
TEST_F(Converter, OutputNamedLikeTheInputLeavesTheInputAlone) {
  put("FRAME1.TGA", solid_targa(32, 24, 0x1234));
  expect_success(convert({"FRAME1.TGA", "FRAME1.TGA"}));
  EXPECT_EQ(read_file(at("FRAME1.TGA")), solid_targa(32, 24, 0x1234));
  expect_animation("FRAME1.FLI", 2);
}

}  // namespace
}  // namespace zoetra::robustness
