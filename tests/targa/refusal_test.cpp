// Why a picture is refused: each damaged or unsupported file gives its cause,
// and the cause gives the load status, and so the console text, the reader
// has always given for it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/converter_console.h"
#include "tga_fixture.h"

namespace zoetra::targa {
namespace {

using testing::decode;
using testing::sentinel_canvas;
using testing::TargaFile;
using zoetra::testing::Bytes;
using zoetra::testing::kCannotRead;
using zoetra::testing::kUnknownType;

// A 3 x 2 picture of 24-bit pixels, raw or run-length coded, complete.
TargaFile true_colour(bool run_length) {
  // Depth is left at the fixture's default. Each coding yields exactly six pixels, so dropping
  // even one trailing byte makes the file incomplete.
  TargaFile t;
  t.image_type = run_length ? 10 : 2;
  t.width = 3;
  t.height = 2;
  if (run_length) {
    // The run counts six pixels, both rows of three together, so the packets are not tied to row
    // ends.
    testing::add_run(t.pixels, 6, {1, 2, 3});
  } else {
    t.pixels.assign(3 * 2 * 3, 7);
  }
  return t;
}

// A complete 3 x 2 picture of one-byte indices with a map of four 3-byte entries. Every index is
// 1, inside the map, so a case that changes one field is refused for that field alone.
TargaFile colour_mapped() {
  TargaFile t;
  t.image_type = 1;
  t.depth = 8;
  t.colour_map_type = 1;
  t.colour_map_length = 4;
  t.entry_bits = 24;
  t.colour_map.assign(4 * 3, 9);
  t.width = 3;
  t.height = 2;
  t.pixels.assign(6, 1);
  return t;
}

// The file's bytes with the last `cut` of them left off.
Bytes cut(const TargaFile& t, std::size_t cut) {
  // The count must not exceed the file's size, or the end iterator would fall before the
  // beginning.
  const Bytes file = t.bytes();
  return Bytes(file.begin(), file.end() - static_cast<std::ptrdiff_t>(cut));
}

// One row of the table: the file is built only when the test calls for it, and an empty console
// text goes with a picture that loads.
struct Case {
  std::string name;
  std::function<Bytes()> file;
  Cause cause;
  std::string_view console;
};

std::vector<Case> cases() {
  // Takes the picture by value, so each case edits its own copy. The cases capture this helper by
  // copy because they run after cases() has returned, when a reference to it would dangle.
  auto changed = [](TargaFile t, const std::function<void(TargaFile&)>& change) {
    change(t);
    return t.bytes();
  };
  return {
      {"complete raw", [] { return true_colour(false).bytes(); }, Cause::none, ""},
      {"complete run-length", [] { return true_colour(true).bytes(); }, Cause::none, ""},
      {"header of 17 bytes", [] { return cut(TargaFile{.pixels = {}}, 1); },
       Cause::header_cut_short, kCannotRead},
      {"image type 4",
       [=] { return changed(true_colour(false), [](TargaFile& t) { t.image_type = 4; }); },
       Cause::unsupported_kind, kUnknownType},
      {"true colour of 8 bits",
       [=] { return changed(true_colour(false), [](TargaFile& t) { t.depth = 8; }); },
       Cause::unsupported_kind, kUnknownType},
      {"width 0", [=] { return changed(true_colour(false), [](TargaFile& t) { t.width = 0; }); },
       Cause::no_pixels, kUnknownType},
      {"negative height",
       [=] { return changed(true_colour(false), [](TargaFile& t) { t.height = 0x8000; }); },
       Cause::no_pixels, kUnknownType},
      {"width 1025",
       [=] { return changed(true_colour(false), [](TargaFile& t) { t.width = 1025; }); },
       Cause::too_large, kUnknownType},
      {"image ID cut short",
       [] {
         // The pixels are removed so that the cut falls in the ID: 18 header bytes and 8 of ID,
         // less 3, leave 5 ID bytes.
         TargaFile t = true_colour(false);
         t.id.assign(8, 'x');
         t.pixels.clear();
         return cut(t, 3);
       },
       Cause::image_id_cut_short, kCannotRead},
      {"map entries of 8 bits",
       [=] { return changed(colour_mapped(), [](TargaFile& t) { t.entry_bits = 8; }); },
       Cause::bad_map_entry, kUnknownType},
      {"colour map cut short",
       [] {
         // Without pixels the map ends the file, so the cut leaves 11 of its 12 bytes.
         TargaFile t = colour_mapped();
         t.pixels.clear();
         return cut(t, 1);
       },
       Cause::colour_map_cut_short, kCannotRead},
      {"raw rows cut short", [] { return cut(true_colour(false), 1); }, Cause::pixels_cut_short,
       kCannotRead},
      {"packets cut short", [] { return cut(true_colour(true), 1); }, Cause::packets_cut_short,
       kCannotRead},
      {"packet head missing",
       [] {
         // The run is whole but covers five of the six pixels, so the data ends just where another
         // packet should start. The case above ends inside a packet instead.
         TargaFile t = true_colour(true);
         t.pixels.clear();
         testing::add_run(t.pixels, 5, {1, 2, 3});
         return t.bytes();
       },
       Cause::packets_cut_short, kCannotRead},
  };
}

// Takes the rows and keeps their count, or refuses them with `refusal`.
class CountingRows final : public RowReceiver {
 public:
  explicit CountingRows(LoadStatus refusal = LoadStatus::ok) : refusal_(refusal) {}
  // Any status but ok turns the picture down before its first row.
  LoadStatus begin(const PictureShape&) override { return refusal_; }
  void row(int, std::span<std::uint8_t>) override { ++rows_; }
  int rows() const { return rows_; }

 private:
  LoadStatus refusal_;
  int rows_ = 0;
};

TEST(TargaRefusal, EachFileGivesItsCauseStatusAndConsoleText) {
  for (const Case& c : cases()) {
    const Bytes file = c.file();
    // The cause's number is the index into the table, so the order of the table must match that of
    // the enumeration.
    const LoadStatus status = kCauses[static_cast<std::size_t>(c.cause)].status;
    EXPECT_EQ(load_status_message(status), c.console) << c.name;
    // Both ways of checking must agree on the cause, each on a fresh canvas.
    for (const Checks checks : {Checks::first, Checks::as_drawn}) {
      auto canvas = sentinel_canvas();
      const Outcome decoded = decode_targa(file, false, *canvas, checks);
      EXPECT_EQ(decoded.cause(), c.cause) << c.name;
      EXPECT_EQ(decoded.status(), status) << c.name;
      EXPECT_EQ(decoded.failed(), c.cause != Cause::none) << c.name;
    }
    // Read as rows, the same cause.
    CountingRows rows;
    // The limit of 1024 matches the canvas reader's, so the case of width 1025 gives too_large
    // here as well.
    const Outcome read = read_targa_rows(file, nullptr, 1024, rows);
    EXPECT_EQ(read.cause(), c.cause) << c.name << " as rows";
    // Rows are counted just for complete files, which are all two rows high; for a refused file
    // the count is left open.
    if (c.cause == Cause::none) {
      EXPECT_EQ(rows.rows(), 2) << c.name;
    }
  }
}

TEST(TargaRefusal, SizeCauseFollowsTheMostThatIsRead) {
  TargaFile t = true_colour(false);
  t.width = 1025;
  // All 6150 pixel bytes are present, so under the higher limit nothing else can refuse the file.
  t.pixels.assign(std::size_t{1025} * 2 * 3, 0);
  const Bytes file = t.bytes();
  CountingRows wide;
  EXPECT_EQ(read_targa_rows(file, nullptr, 1024, wide).cause(), Cause::too_large);
  CountingRows fitted;
  EXPECT_EQ(read_targa_rows(file, nullptr, 16384, fitted).cause(), Cause::none);
  EXPECT_EQ(fitted.rows(), 2);
}

TEST(TargaRefusal, ReceiverRefusalKeepsItsOwnStatus) {
  const Bytes file = true_colour(false).bytes();
  // The status unknown_type also belongs to causes found in the header, so the cause alone tells
  // that the receiver refused.
  for (const LoadStatus refusal : {LoadStatus::cannot_allocate, LoadStatus::unknown_type}) {
    CountingRows rows(refusal);
    const Outcome read = read_targa_rows(file, nullptr, 1024, rows);
    EXPECT_EQ(read.cause(), Cause::receiver_refused);
    EXPECT_EQ(read.status(), refusal);
    // A refusal from begin() must stop the reading before any row is delivered.
    EXPECT_EQ(rows.rows(), 0);
  }
}

TEST(TargaRefusal, ACauseIsTheOutcomeItNames) {
  // With the table's status; a receiver that says ok refuses nothing.
  EXPECT_EQ(Outcome(Cause::too_large).status(), LoadStatus::unknown_type);
  EXPECT_EQ(Outcome::refused_by_receiver(LoadStatus::ok), Outcome());
}

}  // namespace
}  // namespace zoetra::targa
