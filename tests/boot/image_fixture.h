// Shared fixture of the destination and image-manager tests: a laid-out
// supervisor area published through the anchors, the memory manager
// started, the destination tables pre-initialised and the image manager
// started, with the console slot of the message vector recording lines.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot_images.h"
#include "supervisor_area.h"

namespace imagetest {

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  GCB *gcb() { return &area_->gcb; }
  PIDB *own() { return reinterpret_cast<PIDB *>(area_->own_pidb); }
  void **demand_slot0() { return area_->demand_load + kVectorHeaderWords; }
  ImageManagerBlock *images() { return &area_->images; }
  // Uses held by the task the image manager acts for.
  std::vector<ImageUse *> task_uses();

  // Makes the module path list name these directories, in order.
  void set_module_paths(const std::vector<std::string> &directories);

  SupervisorArea *area_ = nullptr;

 public:
  static std::vector<std::string> console;  // lines written to the console slot
  static std::vector<std::string> log;      // lines written to the log slots (26, 28)
};

// True when the process maps the file (read from /proc/self/maps).
bool mapped(const std::string &path);

// Writes the console lines to standard error as well (for death tests).
void echo_console_to_stderr(bool on);

}  // namespace imagetest
