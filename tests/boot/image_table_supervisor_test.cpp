// The image table in a booted supervisor: the main image (a bundle) names the
// task that loaded it, and an image some task loaded is not deletable.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "boot_images.h"
#include "options_message_vector.h"
#include "supervisor_harness.h"
#include "tasks_services.h"
#include "tasks_tcb.h"
#include "log_lines.h"

namespace {

std::vector<std::string> &lines = zyntest::log_lines();

TEST(ImageTableInSupervisor, TheMainImageNamesItsLoader) {
  ASSERT_TRUE(zyntest::in_supervisor());
  void **slot = &v_global_gcb_anchor->message_vector->slot[kMvRebLog];
  void *saved = *slot;
  *slot = reinterpret_cast<void *>(&zyntest::record_log_line);
  const int32_t rc = vicde();
  *slot = saved;
  ASSERT_EQ(0, rc);

  // The main image was loaded for the kernel task, in which the tests run.
  TaskInfo me{};
  ASSERT_EQ(0, wtinfo(reinterpret_cast<void *>(1), &me));
  std::string task(me.name, static_cast<size_t>(me.name_length < 20 ? me.name_length : 20));
  task.resize(20, ' ');
  std::string main_row, own_row;
  for (const std::string &l : lines) {
    if (l.rfind("|zyncorva|", 0) == 0) main_row = l;
    if (l.rfind("|        |HOST |", 0) == 0) own_row = l;
  }
  ASSERT_FALSE(main_row.empty()) << "no row of the main image";
  EXPECT_EQ("|zyncorva|BUNDL|  YES | N |" + task + "|", main_row.substr(0, 48));
  EXPECT_FALSE(own_row.empty()) << "the supervisor's own row";
  EXPECT_EQ(0u, lines.back().rfind("Images = ", 0)) << lines.back();
}

}  // namespace
