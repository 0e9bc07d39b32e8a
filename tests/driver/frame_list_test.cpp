/*
 * Checks how a typed pattern becomes a sorted list of picture files: matching names, ordering
 * matches, splitting a path and finding directories whose case differs from what was typed. The
 * first three tests work on plain strings. The FrameListFiles tests build real files in a scratch
 * directory, search with the path in capitals, and expect results spelled as on disk.
 */
#include "driver/frame_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "driver/options.h"
#include "tests/support/scratch_dir.h"

namespace zoetra::driver {
namespace {

using testing::ScratchDir;

// The pattern has to cover the whole name. A star may stand for nothing, as in FRAME.TGA, but
// neighbouring literals cannot share a character: A*A needs two letters, so "A" fails. In
// a.tga.tga the star has to reach past the first ".tga" for the end to match.
TEST(WildcardMatch, Cases) {
  const struct {
    std::string_view pattern;
    std::string_view name;
    bool matches;
  } cases[] = {
      {"FRAME*.TGA", "frame1.tga", true},
      {"FRAME*.TGA", "FRAME.TGA", true},
      {"FRAME*.TGA", "Frame10.Tga", true},
      {"FRAME*.TGA", "frame1.tgax", false},
      {"FRAME*.TGA", "xframe1.tga", false},
      {"FRAME?.TGA", "frame1.tga", true},
      {"FRAME?.TGA", "frame.tga", false},
      {"FRAME?.TGA", "frame12.tga", false},
      {"*", "anything.at.all", true},
      {"*.*", "noext", false},
      {"*A*B*", "xxAyyBzz", true},
      {"*A*B*", "xxByyAzz", false},
      {"*.TGA", "a.tga.tga", true},
      {"A*A", "A", false},
      {"A*A", "AA", true},
      {"PIC.TGA", "pic.tga", true},
      {"PIC.TGA", "pic.tg", false},
      {"", "", true},
      {"", "a", false},
      {"\xe4.TGA", "\xe4.tga", true},
      {"\xc4.TGA", "\xe4.tga", false},  // only ASCII letters fold
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
  }
}

// F1.TGA precedes f10.tga because '.' sorts below '0'. The three spellings of FRAME3.TGA are equal
// in capitals, so their raw bytes decide, capitals first. The 0xE4 name comes last, which requires
// bytes to compare as unsigned.
TEST(SortFrameList, ByCapitalsThenBytes) {
  const std::vector<std::string> sorted = {
      "d/F1.TGA",     "d/f10.tga",    "d/FRAME1.TGA", "d/frame10.tga", "d/Frame2.tga",
      "d/FRAME3.TGA", "d/Frame3.TGA", "d/frame3.TGA", "d/\xe4.tga",
  };
  std::vector<std::string> shuffled = sorted;
  // A fixed seed repeats the same shuffles on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    sort_frame_list(shuffled);
    EXPECT_EQ(shuffled, sorted);
  }
  // Sorting needs a strict order: two names may not each precede the other, nor a name itself.
  EXPECT_FALSE(entry_before("A.TGA", "a.tga") && entry_before("a.tga", "A.TGA"));
  EXPECT_FALSE(entry_before("x", "x"));
}

// The directory keeps its trailing slash, so directory and name joined give the path back.
TEST(SplitPath, Cases) {
  const struct {
    std::string_view path, directory, name;
  } cases[] = {
      {"F*.TGA", "", "F*.TGA"}, {"D/F*.TGA", "D/", "F*.TGA"},
      {"/A/B/C", "/A/B/", "C"}, {"../X", "../", "X"},
      {"D/", "D/", ""},
  };
  for (const auto& c : cases) {
    const SplitPath split = split_path(c.path);
    EXPECT_EQ(split.directory, c.directory) << c.path;
    EXPECT_EQ(split.name, c.name) << c.path;
  }
}

class FrameListFiles : public ::testing::Test {
 protected:
  void touch(const std::string& relative) { testing::write_file(dir_ / relative, {}); }
  void make_dir(const std::string& relative) {
    std::filesystem::create_directories(dir_ / relative);
  }
  // The directory as the command line would give it: in capitals.
  std::string pattern(const std::string& relative) const {
    // The scratch directory's own path is capitalised too, so the search must recover the case of
    // the parents as well.
    return upper_case_copy(dir_.path().string() + "/" + relative);
  }
  std::string on_disk(const std::string& relative) const {
    return dir_.path().string() + "/" + relative;
  }

  ScratchDir dir_;
};

TEST_F(FrameListFiles, MatchesRegularFilesInTheirOwnCase) {
  make_dir("Pics");
  for (const char* name :
       {"Frame2.Tga", "frame1.TGA", "FRAME10.tga", ".frame0.tga", "frame4.tgx", "notes.txt"}) {
    touch(std::string("Pics/") + name);
  }
  make_dir("Pics/frame5.tga");  // a directory is no frame
  // A link to a regular file is listed under the link's own name; the dangling one below is left
  // out.
  std::filesystem::create_symlink("Frame2.Tga", dir_ / "Pics/frame6.tga");
  std::filesystem::create_symlink("nowhere", dir_ / "Pics/frame7.tga");

  const auto found = find_frame_list(pattern("pics/frame*.tga"));
  // Order is by character, not by number, so FRAME10 comes before Frame2.
  const std::vector<std::string> expected = {
      on_disk("Pics/frame1.TGA"), on_disk("Pics/FRAME10.tga"), on_disk("Pics/Frame2.Tga"),
      on_disk("Pics/frame6.tga")};
  EXPECT_EQ(found, expected);
}

TEST_F(FrameListFiles, NoMatchAndMissingDirectoryGiveAnEmptyList) {
  touch("a.tga");
  // In turn: no matching name, a missing directory, a file used as a directory, and an extension
  // alone, which without a star is a whole name.
  for (const std::string& relative : {std::string("b*.tga"), std::string("nodir/a.tga"),
                                      std::string("a.tga/a.tga"), std::string(".tga")}) {
    EXPECT_TRUE(find_frame_list(pattern(relative)).empty()) << relative;
  }
}

TEST_F(FrameListFiles, DirectoryAsWrittenComesFirst) {
  // These are three separate directories only on a case-sensitive file system.
  make_dir("SUB");
  make_dir("sub");
  make_dir("Sub");
  touch("SUB/x.tga");
  touch("sub/x.tga");
  touch("Sub/x.tga");
  EXPECT_EQ(resolve_directory(pattern("sub/")), on_disk("SUB/"));
  // Without one as written, the first in byte order.
  EXPECT_EQ(resolve_directory(pattern("") + "sUb/"), on_disk("SUB/"));
  // With SUB gone, the capitalised pattern has no exact match, and Sub precedes sub in byte order.
  std::filesystem::remove_all(dir_ / "SUB");
  EXPECT_EQ(resolve_directory(pattern("sub/")), on_disk("Sub/"));
  // A part that matches nothing stays as written.
  EXPECT_EQ(resolve_directory(pattern("sub/none/")), on_disk("Sub/NONE/"));
  EXPECT_EQ(resolve_directory(""), "");
}

// The limit is checked once the output has been left out, so the search
// itself lists every match.
TEST_F(FrameListFiles, EveryMatchIsListed) {
  // Counting from 0 to 1600 inclusive makes 1601 files, one over the limit, so this bound must
  // follow kMaxFrames.
  for (int i = 0; i <= 1600; ++i) touch(testing::numbered("f", i, ".tga"));
  EXPECT_EQ(find_frame_list(pattern("f*")).size(), kMaxFrames + 1);
}

}  // namespace
}  // namespace zoetra::driver
