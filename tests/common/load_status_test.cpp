/*
 * Compares the text given for raw status codes with a table: -1 to -5 each have a message of their
 * own, while 0, -6 and 1 must give an empty string.
 */
#include "common/load_status.h"

#include <gtest/gtest.h>

namespace zoetra {
namespace {

TEST(LoadStatus, MessagesForEveryFailure) {
  const struct {
    int status;
    std::string_view message;
  } cases[] = {
      {-1, "\nCan't open file.\n"},   {-2, "\nCan't allocate memory.\n"},
      {-3, "\nUnknown file type.\n"}, {-4, "\nCan't read file.\n"},
      {-5, "\nCan't write file.\n"},  {0, ""},
      {-6, ""},                       {1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(load_status_message(static_cast<LoadStatus>(c.status)), c.message) << c.status;
  }
}

}  // namespace
}  // namespace zoetra
