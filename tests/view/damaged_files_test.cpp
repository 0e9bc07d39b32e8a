// Damaged files: cut short or with bytes changed, every command that refuses
// one ends with status 1 and names a byte offset, never crashing or reading
// past the end (the sanitized build runs these too).
#include <gtest/gtest.h>

#include "anim/reader.h"
#include "anim/writer.h"
#include "share/report.h"
#include "view/animation_file.h"
#include "view/commands.h"
#include "view/progress.h"
#include "view_test_support.h"

namespace zoetra::view {
namespace {

using testing::run;
using testing::ScratchDir;

std::vector<std::uint8_t> sample_animation() {
  auto a = testing::blank_canvas();
  auto b = testing::blank_canvas();
  // Sparse pixels at strides of 997 and 1231 scatter small changes over the whole stream. Both
  // strides are prime, so after position 0 the two patterns would first meet at 997 x 1231 =
  // 1,227,307. Nothing here is random: the same bytes come out on each run, which the fixed
  // offsets and cuts below rely on.
  for (std::size_t p = 0; p < kStreamLength; p += 997) a->pixels[p] = static_cast<HiColor>(p);
  for (std::size_t p = 0; p < kStreamLength; p += 1231) b->pixels[p] = 0x7FFF;
  return *anim::encode_animation({a.get(), b.get()}, {});
}

bool names_offset(const std::string& text, std::size_t file_size) {
  const auto at = text.find("invalid at byte ");
  if (at == std::string::npos) return false;
  // 16 is the length of "invalid at byte ". stoul stops at the first character that is no digit,
  // and throws when there is no number at all, which fails the test.
  const std::size_t offset = std::stoul(text.substr(at + 16));
  // An offset equal to the size is accepted: it names the end of the file, where a missing byte
  // would have stood. For an empty file that is 0.
  return offset <= file_size;
}

// The error of a damaged or missing file says why, which file and, for a
// damaged one, the byte the reader stopped at, besides its message.
TEST(DamagedFiles, ErrorsCarryCausePathAndOffset) {
  ScratchDir dir;
  auto bytes = sample_animation();
  bytes.resize(bytes.size() - 9);
  const std::string cut = (dir / "cut.fli").string();
  testing::write_file(cut, bytes);
  // The reader is run directly on the same bytes, and its fault is what the file-based path below
  // has to reproduce.
  const anim::ReadStatus read = anim::walk_animation(bytes).status;
  ASSERT_FALSE(read);

  const auto opened = open_animation(cut);
  // Opening succeeds although the file is cut: damage comes to light when the frames are walked,
  // not when the file is opened.
  ASSERT_TRUE(opened) << opened.error().message;
  Progress quiet(nullptr, "check", 0);
  const Status walked = walk_frames(*opened, quiet, {});
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error().cause, Cause::damaged);
  EXPECT_EQ(walked.error().path, cut);
  EXPECT_EQ(walked.error().offset, read.error().offset);
  EXPECT_EQ(walked.error().message, share::fault_verdict(cut, read.error()));

  const std::string missing = (dir / "missing.fli").string();
  const auto absent = open_animation(missing);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().cause, Cause::cannot_read);
  EXPECT_EQ(absent.error().path, missing);
  // No byte was reached, so there is no offset; 0 would wrongly point at the first byte.
  EXPECT_EQ(absent.error().offset, std::nullopt);
}

TEST(DamagedFiles, CheckReportsWhatTheReaderFinds) {
  ScratchDir dir;
  const auto good = sample_animation();
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  // The offsets follow the layout: a 128-byte header with its magic at byte 4 and its frame count
  // at byte 6, then the first frame at 128 with its magic at 132, and after 16 bytes of frame
  // header the first chunk at 144. Byte 147 is the highest of that chunk's little-endian size, so
  // 0x7F there claims about two thousand million bytes. The slices need a sample longer than 2000
  // bytes.
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"half a header", {good.begin(), good.begin() + 64}});
  cases.push_back({"header only", {good.begin(), good.begin() + 128}});
  cases.push_back({"cut in a chunk", {good.begin(), good.begin() + 2000}});
  cases.push_back({"last byte missing", {good.begin(), good.end() - 1}});
  auto longer = good;
  longer.push_back(0);
  cases.push_back({"one byte too many", longer});
  auto magic = good;
  magic[4] = 0x45;
  cases.push_back({"file magic", magic});
  auto frame_magic = good;
  frame_magic[128 + 4] = 0;
  cases.push_back({"frame magic", frame_magic});
  auto count = good;
  count[6] = 3;
  cases.push_back({"frame count too high", count});
  auto huge_chunk = good;
  huge_chunk[144 + 3] = 0x7F;
  cases.push_back({"chunk size past the end", huge_chunk});

  for (const Case& c : cases) {
    const auto path = dir / "damaged.fli";
    testing::write_file(path, c.bytes);
    // The expected verdict comes from the reader, not from numbers in the table, so a case needs
    // no offset of its own; it must merely be refused.
    const anim::ReadStatus read = anim::walk_animation(c.bytes).status;
    ASSERT_FALSE(read) << c.name;
    const auto result = run({"check", path.string()});
    EXPECT_EQ(result.status, kExitFailure) << c.name;
    EXPECT_EQ(result.out, path.string() + ": invalid at byte " +
                              std::to_string(read.error().offset) + ": " + read.error().reason() +
                              "\n")
        << c.name;
    // This bounds the reader's own offset by the damaged length, not by the length of the good
    // file.
    EXPECT_LE(read.error().offset, c.bytes.size()) << c.name;
  }
}

// Every command over every cut and a spread of changed bytes: status 0 or 1,
// and 1 always comes with an offset inside the file.
TEST(DamagedFiles, NoCommandFailsWithoutNamingAnOffset) {
  ScratchDir dir;
  const auto good = sample_animation();
  const auto path = dir / "damaged.fli";
  std::vector<std::vector<std::uint8_t>> variants;
  // The first cut leaves an empty file, and the loop stops short of the full length, so each cut
  // file really lacks something.
  for (std::size_t cut = 0; cut < good.size(); cut += 211)
    variants.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
  for (std::size_t at = 0; at < good.size(); at += 97) {
    auto changed = good;
    // XOR with a value other than zero changes the byte whatever it held before.
    changed[at] ^= 0xA5;
    variants.push_back(changed);
  }
  std::size_t refused = 0;
  for (const auto& bytes : variants) {
    testing::write_file(path, bytes);
    // The reader decides what is right for this variant; the three commands have to agree with it
    // and so with each other.
    const bool valid = anim::walk_animation(bytes).status.ok();
    const auto check = run({"check", path.string()});
    const auto info = run({"info", path.string()});
    const auto sheet = run({"sheet", path.string(), (dir / "s.png").string(), "--scale", "32"});
    for (const auto* result : {&check, &info, &sheet}) {
      ASSERT_EQ(result->status, valid ? kExitOk : kExitFailure) << result->out << result->err;
      if (!valid) {
        // Output and errors are joined because check gives its verdict on standard output, whereas
        // extract, for one, names the fault on standard error.
        ASSERT_TRUE(names_offset(result->out + result->err, bytes.size()))
            << result->out << result->err;
      }
    }
    EXPECT_EQ(std::filesystem::exists(dir / "s.png"), valid);
    // Without this a sheet left by a valid variant would still be there when the next one is
    // refused. Removing a file that does not exist is no error.
    std::filesystem::remove(dir / "s.png");
    refused += valid ? 0 : 1;
  }
  // Most changed bytes are caught (pixel values and a few counts are not).
  EXPECT_GT(refused, variants.size() / 2);
}

TEST(DamagedFiles, ExtractWritesNothingFromADamagedFile) {
  ScratchDir dir;
  auto bytes = sample_animation();
  // The frames before the cut are whole, yet not even the folder may appear: extract has to find
  // the fault before it writes its first picture.
  bytes.resize(bytes.size() - 3);
  testing::write_file(dir / "cut.fli", bytes);
  const auto result = run({"extract", (dir / "cut.fli").string(), (dir / "frames").string()});
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_TRUE(names_offset(result.err, bytes.size())) << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "frames"));
}

}  // namespace
}  // namespace zoetra::view
