// What other services take from the session's work library: a sort
// request without SORTDEV sorts in it (through ZYNVOLKA, the host sort
// interface), as the module would be given it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "libio_services.h"
#include "options_services.h"
#include "supervisor_harness.h"
#include "util_sort.h"

namespace {

std::string option_value(const char *name) {
  char *value = nullptr;
  int32_t length = 0;
  uint32_t source = 0;
  std::string text;
  if (wyrcgef(name, static_cast<int32_t>(strlen(name)), 0, 0, WYR_GET_MEMORY, &value, &length, &source, nullptr) ==
          0 &&
      value)
    text.assign(value, static_cast<size_t>(length));
  if (value) wyrfree(nullptr, value);
  return text;
}

TEST(WorkUsers, ASortRequestWithoutSortDevSortsInTheWorkLibrary) {
  ASSERT_TRUE(zyntest::in_supervisor());
  ASSERT_TRUE(option_value("SORTDEV").empty()) << "the test needs SORTDEV unset";
  char work[1100];
  const int32_t n = vcgtwrk(work, sizeof work - 1, nullptr);
  ASSERT_GT(n, 0);
  const std::string saved = option_value("SORTPGM");
  ASSERT_EQ(0, wyrcset("SORTPGM", 7, 0, 0, 0, "HOST", 4, nullptr));
  SortRequest *request = nullptr;
  const int32_t rc = wzsrini(&request, nullptr, nullptr, 10, 4);
  if (!saved.empty()) wyrcset("SORTPGM", 7, 0, 0, 0, saved.data(), static_cast<int32_t>(saved.size()), nullptr);
  ASSERT_EQ(0, rc);
  ASSERT_NE(nullptr, request);
  ASSERT_NE(nullptr, request->sortdev);
  EXPECT_EQ(std::string(work, static_cast<size_t>(n)), std::string(request->sortdev));
  EXPECT_EQ(0, wzsrter(request));
}

}  // namespace
