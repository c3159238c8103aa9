// The utility services' modules through the real image manager: the string
// services of a double-byte session loaded on their first call, and a sort
// request handed to ZYNVOLKA through the hooks the supervisor fills.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image_fixture.h"
#include "process.h"
#include "util_services.h"
#include "util_sort.h"

namespace imagetest {

class UtilityModules : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    set_module_paths({zyntest::root_dir()});
  }
};

TEST_F(UtilityModules, StringServicesLoadOnTheFirstDoubleByteCall) {
  ASSERT_EQ(wiinstl(4, "ZYNPIRU ", 2), 0);
  DoubleByteSession session{1, kEncodingUtf8, 1, 0};
  gcb()->extension_block->word[kExtensionWordDoubleByte] = &session;
  std::string text = "abc\xc3\xa9";
  wzstrup(text.data(), static_cast<int64_t>(text.size()));
  EXPECT_EQ(text, "ABC\xc3\x89") << "the demand loader loaded the module and continued into it";
  EXPECT_EQ(std::string(gcb()->dest_names[4], 8), "zynpiru ");
  wzstrlo(text.data(), static_cast<int64_t>(text.size()));
  EXPECT_EQ(text, "abc\xc3\xa9");
  gcb()->extension_block->word[kExtensionWordDoubleByte] = nullptr;
}

TEST_F(UtilityModules, SortModuleEnteredThroughItsImage) {
  void *use = nullptr;
  ASSERT_EQ(wiloadv(&use, "ZYNVOLKA", 0, 1, 0, reinterpret_cast<void *>(1)), 0);
  ComponentEntry entry = nullptr;
  ASSERT_EQ(viidb2g(static_cast<ImageUse *>(use), &entry), 0);
  ASSERT_NE(entry, nullptr);
  SortRequest request{};
  ASSERT_EQ(entry(&request, nullptr), 0);
  ASSERT_NE(request.init, nullptr);
  char records[] = "0003" "0001" "0002" "0001";
  ASSERT_EQ(request.init(&request, nullptr, nullptr, 4, 4), 0);
  ASSERT_EQ(request.sort(&request, records, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(records, "0001" "0001" "0002" "0003");
  request.end(&request);
  EXPECT_EQ(widelet(static_cast<ImageUse *>(use), 0), 0);
}

}  // namespace imagetest
