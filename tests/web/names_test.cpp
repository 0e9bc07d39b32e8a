// The names the page offers its downloads under.
#include "web/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zoetra::web {
namespace {

// The expected names show the steps: folders go, then the extension, then the trailing number with
// a separator before it, and the rest is upper-cased. So "take-2.01.tga" loses ".tga" and ".01"
// but keeps "-2". When nothing is left, or the list is empty, the name falls back to ZOETRA.
TEST(WebNames, MadeAnimationIsNamedAfterTheFirstPictureWithoutItsNumber) {
  struct Case {
    std::vector<std::string> pictures;
    const char* name;
    // Rows that omit it use the default order, where "a10" precedes "b2"; by number, 2 precedes 10
    // and B wins.
    bool by_number = false;
  };
  const Case cases[] = {
      {{"frame001.tga", "frame002.tga"}, "FRAME.FLI"},
      // The converter's order decides which picture is first.
      {{"walk10.TGA", "walk09.tga", "Walk11.tga"}, "WALK.FLI"},
      {{"shot_0001.tga"}, "SHOT.FLI"},
      {{"take-2.01.tga"}, "TAKE-2.FLI"},
      {{"still.tga"}, "STILL.FLI"},
      {{"0001.tga", "0002.tga"}, "ZOETRA.FLI"},
      {{"renders/frame7.tga"}, "FRAME.FLI"},
      {{}, "ZOETRA.FLI"},
      // In number order the smaller number is first, whatever its width.
      {{"b2.tga", "a10.tga"}, "A.FLI"},
      {{"b2.tga", "a10.tga"}, "B.FLI", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(made_name(c.pictures, c.by_number), c.name) << c.pictures.size();
  }
}

// An ending such as ".gif" is replaced, yet the ".b" of "a..b" stays as part of the name.
TEST(WebNames, TheNameFieldNamesTheFileAsTheConverterNamesItsOutput) {
  const std::pair<const char*, const char*> cases[] = {
      {"movie", "MOVIE.FLI"}, {"Movie.fli", "MOVIE.FLI"}, {"movie.gif", "MOVIE.FLI"},
      {"a..b", "A..B.FLI"},   {"  walk ", "WALK.FLI"},    {"dir/sub/take", "TAKE.FLI"},
      {"", "ZOETRA.FLI"},     {"..", "ZOETRA.FLI"},       {"dir/", "ZOETRA.FLI"},
  };
  for (const auto& [typed, name] : cases) EXPECT_EQ(output_name(typed), name) << typed;
}

// Only the last extension is swapped and the case is kept, unlike the upper-cased names above.
TEST(WebNames, ExportsAreNamedAfterTheAnimation) {
  EXPECT_EQ(export_name("MOVIE.FLI", "gif"), "MOVIE.gif");
  EXPECT_EQ(export_name("old.flc", "webm"), "old.webm");
  EXPECT_EQ(export_name("a.b.fli", "webp"), "a.b.webp");
  EXPECT_EQ(export_name("noextension", "gif"), "noextension.gif");
  EXPECT_EQ(export_name("", "gif"), "ZOETRA.gif");
}

}  // namespace
}  // namespace zoetra::web
