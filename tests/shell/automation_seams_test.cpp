// The seams of the automation build are not in the product: its binary does
// not even hold the names of the variables.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zvn {
namespace {

std::string contents(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(AutomationSeams, TheProductBinaryReadsNoneOfThem) {
  const std::string product = contents(ZVN_PRODUCT_BINARY);
  const std::string automation = contents(ZVN_AUTOMATION_BINARY);
  ASSERT_GT(product.size(), 100000u);
  for (const char* name : {"ZVN_DIALOG_ANSWERS", "ZVN_OPENER_LOG", "ZVN_TMDB_API_BASE", "ZVN_TMDB_IMAGE_BASE",
                           "ZVN_MODEL_SERVER_BASE", "ZVN_CRASH_ENDPOINT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(product.find(name), std::string::npos);
    EXPECT_NE(automation.find(name), std::string::npos);
  }
}

}  // namespace
}  // namespace zvn
