/*
 * Checks what a run is planned to do from its options: which file the output name leads to, how it
 * will be written and how many pictures go in. One scratch folder is filled with files, folders, a
 * pipe and links, and a table then names one output per row with the expected plan or the full
 * error text. All rows share that folder, so planning must leave the disk unchanged: a file
 * created by one row would alter the picture counts of later ones.
 */
#include "driver/run_plan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/converter_console.h"
#include "tests/support/scratch_dir.h"

namespace zoetra::driver {
namespace {

namespace fs = std::filesystem;
using zoetra::testing::kUsage;
using zoetra::testing::ScratchDir;
using zoetra::testing::write_file;

// Zero or negative `times` gives an empty string. 900 times "LONG/" is 4500 bytes, and with the 7
// of "NEW.FLI" makes the 4507 added to the base length in the table.
std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The magic is 0x44 0xAF at offsets 4 and 5; the two bytes after it are not needed for a file to
// pass as an animation, as MAGIC.DAT shows.
const std::vector<std::uint8_t> kAnimationHead = {0, 0, 0, 0, 0x44, 0xAF, 1, 0};

TEST(RunPlan, PureHelpers) {
  // Only the folder part returns to the case it was typed in; the file name stays in capitals.
  EXPECT_EQ(folder_as_typed("SUB/F*.TGA", "sub/"), "sub/F*.TGA");
  EXPECT_EQ(folder_as_typed("SUB/F*.TGA", ""), "SUB/F*.TGA");  // options made by hand
  // A name without a folder part does not get the typed folder put in front.
  EXPECT_EQ(folder_as_typed("ZOETRA.FLI", "out/"), "ZOETRA.FLI");
}

// Each output as it is found on disk, with the pattern *.FLI matching it too:
// what the plan makes of it, or the message that ends the run.
TEST(RunPlan, OutputAsFoundOnDisk) {
  const ScratchDir dir;
  const std::string base = dir.path().string() + "/";
  // The names go into the options in capitals while the folders are given as typed, so the
  // expected paths, which begin with `base`, also check that the folder's case is restored.
  const std::string upper = upper_case_copy(base);
  write_file(dir / "A.TGA", std::vector<std::uint8_t>(20, 1));
  // An empty file has no magic, yet it may be replaced.
  write_file(dir / "EMPTY.FLI", {});
  write_file(dir / "OLD.FLI", kAnimationHead);
  write_file(dir / "NOTES.TXT", std::vector<std::uint8_t>{'n', 'o'});
  // Not matched by the pattern: the magic alone makes an animation, five
  // bytes or other text do not.
  write_file(dir / "MAGIC.DAT", std::vector<std::uint8_t>{0, 0, 0, 0, 0x44, 0xAF});
  write_file(dir / "SHORT.DAT", std::vector<std::uint8_t>{0, 0, 0, 0, 0x44});
  // Ten bytes, long enough to hold the magic, so this one is refused for its content and not its
  // length.
  const std::string todo = "to do list";
  write_file(dir / "TODO.DAT", std::vector<std::uint8_t>(todo.begin(), todo.end()));
  fs::create_directory(dir / "FOLDER.FLI");
  ASSERT_EQ(::mkfifo((dir / "PIPE.FLI").c_str(), 0644), 0);
  fs::create_directory(dir / "store");
  write_file(dir / "store/REAL.FLI", kAnimationHead);
  // A relative link target is resolved from the link's own folder. The plan is expected to name
  // the target, store/REAL.FLI, so that the link itself survives a replacement.
  fs::create_symlink("store/REAL.FLI", dir / "LINK.FLI");
  fs::create_symlink("A.TGA", dir / "PIC.FLI");
  // Matches the pattern but is no regular file, so it never counts as a picture; as the output it
  // therefore leaves all 4.
  fs::create_symlink("/dev/null", dir / "DEVICE.FLI");
  ::chmod((dir / "OLD.FLI").c_str(), 0640);

  using Kind = OutputTarget::Kind;
  const struct {
    std::string output;
    std::optional<Kind> kind;  // empty: the run ends with `message`
    std::string path_or_message;
    // Compared only where a plan is expected. It is 4 when the output is not among the matches
    // (NEW.FLI, MAGIC.DAT) and 3 when it is one of them.
    std::size_t pictures = 0;
  } cases[] = {
      {"NEW.FLI", Kind::new_file, base + "NEW.FLI", 4},
      {"EMPTY.FLI", Kind::replace, base + "EMPTY.FLI", 3},
      {"OLD.FLI", Kind::replace, base + "OLD.FLI", 3},
      {"LINK.FLI", Kind::replace, base + "store/REAL.FLI", 3},
      {"DEVICE.FLI", Kind::device, "/dev/null", 4},
      {"NOTES.TXT", std::nullopt, base + "NOTES.TXT is not an animation file; it was left alone."},
      {"MAGIC.DAT", Kind::replace, base + "MAGIC.DAT", 4},
      {"SHORT.DAT", std::nullopt, base + "SHORT.DAT is not an animation file; it was left alone."},
      {"TODO.DAT", std::nullopt, base + "TODO.DAT is not an animation file; it was left alone."},
      // A link to a picture.
      {"PIC.FLI", std::nullopt, base + "PIC.FLI is not an animation file; it was left alone."},
      {"A.FLI.TGA", std::nullopt, std::string(kUsage)},
      {"FOLDER.FLI", std::nullopt,
       "Can't open " + base + "FOLDER.FLI for output.\n(it is a folder)"},
      {"PIPE.FLI", std::nullopt,
       "Can't open " + base + "PIPE.FLI for output.\n(it is a named pipe)"},
      {"GONE/NEW.FLI", std::nullopt,
       "Can't open " + base + "GONE/NEW.FLI for output.\n(no folder '" + base + "GONE')"},
      {"NOTES.TXT/NEW.FLI", std::nullopt,
       "Can't open " + base + "NOTES.TXT/NEW.FLI for output.\n('" + base +
           "NOTES.TXT' is not a folder)"},
      // Not there and longer than a path may be: a path the system would not take.
      {repeated("LONG/", 900) + "NEW.FLI", std::nullopt,
       "Can't open " + base + repeated("LONG/", 900) + "NEW.FLI for output.\n(the path is " +
           std::to_string(base.size() + 4507) + " bytes long, more than the 4095 a path may have)"},
      {std::string(256, 'L'), std::nullopt,
       "Can't open " + base + std::string(256, 'L') +
           " for output.\n(the name is 256 bytes long, more than the 255 a name may have)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    Options options;
    options.input_pattern = upper + "*.FLI";
    options.input_folder = base;
    options.output_name = upper + c.output;
    // The folder keeps its trailing slash: "GONE/NEW.FLI" has it at index 4, giving "GONE/".
    const std::size_t slash = c.output.rfind('/');
    options.output_folder =
        base + (slash == std::string::npos ? "" : c.output.substr(0, slash + 1));
    const auto plan = make_run_plan(options);
    if (!c.kind) {
      // Must hold before the error is read; a failure here ends the whole test, not just this row.
      ASSERT_FALSE(plan.ok());
      const Error& error = plan.error();
      EXPECT_EQ(fatal_message(error) + (error.note.empty() ? "" : "\n" + error.note),
                c.path_or_message);
      continue;
    }
    ASSERT_TRUE(plan.ok()) << fatal_message(plan.error());
    const RunPlan& p = *plan;
    EXPECT_EQ(p.output.kind, *c.kind);
    EXPECT_EQ(p.output.path, c.path_or_message);
    // The regular files matched (EMPTY, OLD, PIC and LINK), less the output.
    EXPECT_EQ(p.pictures.size(), c.pictures);
  }
}

}  // namespace
}  // namespace zoetra::driver
