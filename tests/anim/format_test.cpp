/*
 * Checks the file header built for a lone key frame: the given packet total and speed, no further
 * frames, fixed dimensions.
 */
#include "anim/format.h"

#include <gtest/gtest.h>

namespace zoetra::anim {
namespace {

TEST(FileHeader, KeyFrameValues) {
  const FileHeader h = key_frame_file_header(7287, 5);
  EXPECT_EQ(h.size_total, 7287u);
  EXPECT_EQ(h.magic, 0xAF44);
  EXPECT_EQ(h.frame_count, 0);
  EXPECT_EQ(h.width, 640);
  EXPECT_EQ(h.height, 480);
  EXPECT_EQ(h.depth, 16);
  EXPECT_EQ(h.speed, 5);
}

}  // namespace
}  // namespace zoetra::anim
