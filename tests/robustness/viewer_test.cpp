// zoetra-view on damaged animation files: every command ends with exit
// status 1 and a message naming the byte offset of the fault, never with a
// crash, and writes no pictures from a damaged file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "animations.h"
#include "tests/support/program.h"
#include "tests/support/scratch_dir.h"

namespace zoetra::robustness {
namespace {

namespace fs = std::filesystem;
using zoetra::testing::Outcome;
using zoetra::testing::read_file;
using zoetra::testing::run_program;
using zoetra::testing::ScratchDir;
using zoetra::testing::write_file;
using Bytes = std::vector<std::uint8_t>;

#ifdef ZOETRA_VIEW_PROGRAM
const fs::path kViewer = ZOETRA_VIEW_PROGRAM;
#else
const fs::path kViewer;
#endif

// What `check` said about one file.
struct Verdict {
  bool valid = false;
  std::size_t offset = 0;  // of the fault, when not valid
};

bool is_number(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The offset in "...NAME: invalid at byte M: REASON", if `text` holds such a
// line for NAME.
std::optional<std::size_t> fault_offset(std::string_view text, std::string_view name) {
  const std::string lead = std::string(name) + ": invalid at byte ";
  const std::size_t at = text.find(lead);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(at + lead.size());
  const std::size_t colon = rest.find(": ");
  if (colon == std::string_view::npos || !is_number(rest.substr(0, colon)) ||
      colon + 2 >= rest.size() || rest[colon + 2] == '\n') {
    return std::nullopt;
  }
  return std::stoul(std::string(rest.substr(0, colon)));
}

// Parses check's lines "NAME: valid, N frames" and "NAME: invalid at byte M: REASON".
std::map<std::string, Verdict> verdicts(const std::string& out) {
  std::map<std::string, Verdict> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find(": ");
    const std::string name = line.substr(0, colon);
    if (colon != std::string::npos && line.substr(colon).starts_with(": valid, ") &&
        (line.ends_with(" frames") || line.ends_with(" frame"))) {
      found[name] = {true, 0};
    } else if (const auto offset = fault_offset(line, name); colon != std::string::npos && offset) {
      found[name] = {false, *offset};
    } else {
      ADD_FAILURE() << "unexpected line: " << line;
    }
  }
  return found;
}

class Viewer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kViewer.empty()) GTEST_SKIP() << "zoetra-view is not part of this build";
    ASSERT_FALSE(original_.empty()) << "the writer made no file";
  }

  Outcome view(const std::vector<std::string>& args) const {
    return run_program({.path = kViewer, .args = args, .folder = folder_.path()});
  }

  // Writes each variant as its own file and checks them all in one run.
  std::map<std::string, Verdict> check_all(const std::map<std::string, Bytes>& files) const {
    std::vector<std::string> args = {"check"};
    for (const auto& [name, bytes] : files) {
      write_file(folder_.path() / name, bytes);
      args.push_back(name);
    }
    const Outcome o = view(args);
    EXPECT_TRUE(o.exited) << o.describe();
    EXPECT_EQ(o.err, "") << o.describe();
    const auto found = verdicts(o.out);
    EXPECT_EQ(found.size(), files.size()) << o.describe();
    const bool all_valid =
        std::all_of(found.begin(), found.end(), [](const auto& v) { return v.second.valid; });
    EXPECT_EQ(o.status, all_valid ? 0 : 1) << o.describe();
    return found;
  }

  // Cut points: every byte of the file header and of each frame and chunk
  // header, and a stride through the payloads.
  std::vector<std::size_t> cuts() const {
    std::set<std::size_t> at;
    for (std::size_t i = 0; i <= 144; ++i) at.insert(i);
    for (const std::size_t s : structure_offsets(original_)) {
      for (std::size_t i = 0; i < 16; ++i) at.insert(s + i);
    }
    for (std::size_t i = 0; i < original_.size(); i += 97) at.insert(i);
    at.insert(original_.size() - 1);
    std::vector<std::size_t> out;
    for (const std::size_t c : at) {
      if (c < original_.size()) out.push_back(c);
    }
    return out;
  }

  Bytes original_ = busy_animation();
  ScratchDir folder_;
};

TEST_F(Viewer, CutShortAnywhereNamesAnOffsetInsideTheFile) {
  std::map<std::string, Bytes> files;
  for (const std::size_t cut : cuts()) {
    files["cut" + std::to_string(cut)] =
        Bytes(original_.begin(), original_.begin() + static_cast<std::ptrdiff_t>(cut));
  }
  files["whole"] = original_;
  const auto found = check_all(files);
  for (const auto& [name, verdict] : found) {
    if (name == "whole") {
      EXPECT_TRUE(verdict.valid) << "the undamaged file is refused at " << verdict.offset;
      continue;
    }
    const std::size_t cut = std::stoul(name.substr(3));
    EXPECT_FALSE(verdict.valid) << name;
    EXPECT_LE(verdict.offset, cut) << name;
  }
}

TEST_F(Viewer, FlippedBytesGiveAVerdictNeverACrash) {
  std::map<std::string, Bytes> files;
  std::set<std::size_t> at;
  for (std::size_t i = 0; i < 160; ++i) at.insert(i);
  for (const std::size_t s : structure_offsets(original_)) {
    for (std::size_t i = 0; i < 11 && s + i < original_.size(); ++i) at.insert(s + i);
  }
  for (std::size_t i = 0; i < original_.size(); i += 61) at.insert(i);
  for (const std::size_t i : at) {
    for (const std::uint8_t mask : std::initializer_list<std::uint8_t>{0xFF, 0x01}) {
      Bytes damaged = original_;
      damaged[i] ^= mask;
      files["flip" + std::to_string(i) + "x" + std::to_string(mask)] = damaged;
    }
  }
  const auto found = check_all(files);
  for (const auto& [name, verdict] : found) {
    if (!verdict.valid) {
      EXPECT_LE(verdict.offset, original_.size()) << name;
    }
  }
  // Magic numbers are checked wherever they stand.
  for (const std::size_t s : structure_offsets(original_)) {
    if (s >= 128 && original_[s + 4] == 0xFA && original_[s + 5] == 0xF1) {
      EXPECT_FALSE(found.at("flip" + std::to_string(s + 4) + "x255").valid) << "frame at " << s;
    }
  }
  EXPECT_FALSE(found.at("flip4x255").valid);
  EXPECT_FALSE(found.at("flip5x1").valid);
}

TEST_F(Viewer, EveryCommandRefusesADamagedFile) {
  const std::size_t second_chunk = structure_offsets(original_).at(2);
  Bytes cut(original_.begin(), original_.begin() + static_cast<std::ptrdiff_t>(second_chunk + 3));
  Bytes oversized_chunk = original_;
  oversized_chunk[second_chunk + 3] = 0x7F;  // a chunk size running far past the end
  for (const auto& [name, bytes] :
       {std::pair{"cut.fli", cut}, {"oversized.fli", oversized_chunk}}) {
    SCOPED_TRACE(name);
    write_file(folder_.path() / name, bytes);
    std::vector<std::vector<std::string>> commands = {
        {"info", name},
        {"extract", name, "frames"},
        {"extract", name, "frames", "--format", "tga"},
        {"sheet", name, "sheet.png"}};
    // export is left out of a build without its encoding libraries.
    if (view({"export", name, "probe.gif"}).err.find("built without") == std::string::npos) {
      commands.push_back({"export", name, "out.gif"});
      commands.push_back({"export", name, "out.mp4"});
      commands.push_back({"export", name, "-", "--format", "webp"});
    }
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(::testing::PrintToString(args));
      const Outcome o = view(args);
      EXPECT_TRUE(o.exited && o.status == 1) << o.describe();
      EXPECT_TRUE(fault_offset(o.err, name)) << o.describe();
    }
    // Damaged files give no pictures.
    EXPECT_TRUE(!fs::exists(folder_.path() / "frames") || fs::is_empty(folder_.path() / "frames"));
    EXPECT_FALSE(fs::exists(folder_.path() / "sheet.png"));
    // Nor any export, finished or not.
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      const std::string file = entry.path().filename().string();
      EXPECT_TRUE(file.ends_with(".fli") || file == "frames") << file;
    }
  }
}

TEST_F(Viewer, OutputThatCannotBeWritten) {
  if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
  write_file(folder_.path() / "good.fli", original_);
  fs::create_symlink("/dev/full", folder_.path() / "full.png");
  fs::create_symlink("/dev/full", folder_.path() / "full.gif");
  std::vector<std::vector<std::string>> commands = {{"sheet", "good.fli", "full.png"}};
  // A GIF goes out while it is made: the first refused write ends it.
  if (ZOETRA_VIEW_EXPORTS) commands.push_back({"export", "good.fli", "full.gif"});
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Outcome o = view(args);
    EXPECT_TRUE(o.exited && o.status == 1) << o.describe();
    EXPECT_NE(o.err.find("cannot write '" + args[2] + "': " + std::strerror(ENOSPC)),
              std::string::npos)
        << o.describe();
    // A failure takes away no link (nor, through it, the device).
    EXPECT_TRUE(fs::is_symlink(folder_.path() / args[2]));
  }
}

// Results on a standard output that cannot take them: a full device from
// the first write, or a file that reaches the size limit part-way (SIGXFSZ
// ignored). Every command says so once, with the reason, and fails; the
// export's own file, made in TMPDIR first, fails alike at that limit and
// says where.
TEST_F(Viewer, StandardOutputThatCannotBeWritten) {
  write_file(folder_.path() / "good.fli", original_);
  // The limit holds for standard error too, which the messages fit in; the
  // results do not, check's only with many files.
  constexpr std::uint64_t kLimit = 400;
  std::vector<std::string> check_many = {"check"};
  check_many.insert(check_many.end(), 30, "good.fli");
  std::vector<std::vector<std::string>> commands = {{"info", "good.fli"}, check_many};
  if (ZOETRA_VIEW_EXPORTS) {
    for (const std::string format : {"gif", "webp", "apng", "mp4", "webm"}) {
      commands.push_back({"export", "good.fli", "-", "--format", format});
    }
  }
  const std::string full = std::string("cannot write to standard output: ") + std::strerror(ENOSPC);
  const std::string too_large = std::strerror(EFBIG);
  for (const bool device : {true, false}) {
    if (device && !fs::is_character_file("/dev/full")) continue;
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(args[0] + (args.size() > 3 ? " " + args[4] : "") +
                   (device ? " into /dev/full" : " to a limit"));
      zoetra::testing::Program program{.path = kViewer, .args = args, .folder = folder_.path()};
      program.output_file = device ? fs::path("/dev/full") : folder_.path() / "out";
      if (!device) program.file_size_limit = kLimit;
      const Outcome o = run_program(program);
      EXPECT_TRUE(o.exited && o.status == 1) << o.describe();
      const std::string said = device ? full : too_large;
      EXPECT_TRUE(o.err.ends_with(said + "\n")) << o.describe();
      EXPECT_NE(o.err.find("zoetra-view: cannot write to standard output: "), std::string::npos)
          << o.describe();
      EXPECT_EQ(o.err.find(said), o.err.rfind(said)) << "said twice: " << o.err;
    }
  }
}

TEST_F(Viewer, ExtractNeverWritesThroughWhatStandsInTheFolder) {
  if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
  write_file(folder_.path() / "good.fli", original_);
  const fs::path frames = folder_.path() / "frames";
  fs::create_directories(frames / "frame0001.png");  // a folder where a picture goes
  fs::create_symlink("/dev/full", frames / "frame0000.tga");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"extract", "good.fli", "frames"},
        {"extract", "good.fli", "frames", "--format", "tga", "--force"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Outcome o = view(args);
    EXPECT_TRUE(o.exited && o.status == 1) << o.describe();
    EXPECT_NE(o.err.find("frames"), std::string::npos) << o.describe();
    // Nothing is removed while anything stays in the way.
    EXPECT_TRUE(fs::is_symlink(frames / "frame0000.tga"));
    EXPECT_TRUE(fs::is_directory(frames / "frame0001.png"));
  }
  fs::remove(frames / "frame0001.png");
  const Outcome o = view({"extract", "good.fli", "frames", "--format", "tga", "--force"});
  EXPECT_TRUE(o.exited && o.status == 0) << o.describe();
  // The link was replaced by a picture of its own, not written through.
  EXPECT_FALSE(fs::is_symlink(frames / "frame0000.tga"));
  EXPECT_TRUE(fs::is_regular_file(frames / "frame0000.tga"));
  EXPECT_GT(fs::file_size(frames / "frame0000.tga"), 600'000u);
}

TEST_F(Viewer, FilesThatAreNotAnimationsAtAll) {
  fs::create_directory(folder_.path() / "folder.fli");
  write_file(folder_.path() / "empty.fli", {});
  // A named pipe with no writer: refused, not waited on until the time limit.
  ASSERT_EQ(::mkfifo((folder_.path() / "pipe.fli").c_str(), 0600), 0);
  for (const std::string name :
       {"missing.fli", "folder.fli", "pipe.fli", "/dev/zero", "/dev/null"}) {
    SCOPED_TRACE(name);
    for (const std::string command : {"check", "info"}) {
      const Outcome o = view({command, name});
      EXPECT_TRUE(o.exited && o.status == 1) << o.describe();
      EXPECT_NE(o.err.find(name), std::string::npos) << o.describe();
    }
  }
  const Outcome o = view({"check", "empty.fli"});
  EXPECT_TRUE(o.exited && o.status == 1) << o.describe();
  EXPECT_EQ(o.out.rfind("empty.fli: invalid at byte 0: ", 0), 0u) << o.describe();
}

}  // namespace
}  // namespace zoetra::robustness
