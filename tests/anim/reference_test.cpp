// The in-memory encoders and the writer must give the same file, byte for
// byte, as the one-pass placeholder-patching writer.
#include <gtest/gtest.h>

#include "anim/writer.h"
#include "anim_test_support.h"
#include "reference_file.h"

namespace zoetra::anim {
namespace {

using testing::ReferenceFile;

// The pictures as the converter writes them, and by the one-pass writer: key
// frame, a delta frame for every later picture, a closing frame back to the
// first.
void write_both(const std::vector<const FrameCanvas*>& pictures, std::uint16_t speed,
                std::vector<std::uint8_t>& file, ReferenceFile& reference) {
  const auto encoded = encode_animation(pictures, {.speed = speed});
  ASSERT_TRUE(encoded.ok());
  file = *encoded;
  reference.key_frame(*pictures[0]);
  for (std::size_t i = 1; i <= pictures.size(); ++i) {
    reference.delta_frame(*pictures[i - 1], *pictures[i % pictures.size()]);
  }
  reference.finish();
}

class SameAsOnePassWriter : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SameAsOnePassWriter, WholeFile) {
  const testing::Sequence sequence = testing::make_sequence(GetParam());
  std::vector<const FrameCanvas*> pictures;
  for (const auto& p : sequence.pictures) pictures.push_back(p.get());
  std::vector<std::uint8_t> file;
  ReferenceFile reference(static_cast<std::uint16_t>(GetParam() * 7 % 201));
  write_both(pictures, static_cast<std::uint16_t>(GetParam() * 7 % 201), file, reference);
  ASSERT_EQ(file.size(), reference.bytes().size());
  // Report the first differing byte rather than two megabytes.
  for (std::size_t i = 0; i < file.size(); ++i) {
    ASSERT_EQ(file[i], reference.bytes()[i]) << "at offset " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, SameAsOnePassWriter,
                         ::testing::Range<std::size_t>(0, testing::sequence_count()),
                         [](const auto& param_info) {
                           return testing::make_sequence(param_info.param).name;
                         });

// Many small random changes between two pictures, one frame pair at a time.
TEST(SameAsOnePassWriter, RandomPairs) {
  testing::Random random(2024);
  auto a = testing::make_canvas();
  auto b = testing::make_canvas();
  for (int round = 0; round < 60; ++round) {
    *b = *a;
    testing::random_edits(*b, random);
    if (round % 10 == 0) testing::fill_noise(*b, random);
    std::vector<std::uint8_t> file;
    ReferenceFile reference(0);
    write_both({a.get(), b.get()}, 0, file, reference);
    ASSERT_EQ(file, reference.bytes()) << "round " << round;
    std::swap(a, b);
  }
}

}  // namespace
}  // namespace zoetra::anim
