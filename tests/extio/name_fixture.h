// What the in-supervisor suites of logical names share: a REB of the test's
// own (governing itself, a child of the running task's REB), assignment of
// texts, the entry of a name, and the first substitution value of the
// running task's return code.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "extio_hostbag.h"
#include "extio_names.h"
#include "options_services.h"
#include "scratch_dir.h"
#include "supervisor_harness.h"
#include "tasks_services.h"

namespace xiotest {

inline TCB *self() { return v_global_gcb_anchor->task_block->current_task; }

// An 8-byte name field from a text, blank-padded.
struct Field {
  char bytes[8];
  explicit Field(const char *text = "") {
    memset(bytes, ' ', 8);
    memcpy(bytes, text, strnlen(text, 8));
  }
  std::string str() const { return std::string(bytes, 8); }
};

// The substitution value at `index` of the running task's return code.
inline std::string substitution_at(int32_t index) {
  const char *a = nullptr;
  int32_t n = 0;
  if (wrgtsub(nullptr, index, &a, &n) != 0 || !a || n < 0) return "<none>";
  return std::string(a, static_cast<size_t>(n));
}

// The first one.
inline std::string substitution() { return substitution_at(0); }

inline std::vector<std::string> paths_of(const LogicalName *e) {
  std::vector<std::string> out;
  for (int32_t i = 0; e && e->pfi && i < e->pfi->count; ++i)
    out.emplace_back(e->pfi->paths[i], static_cast<size_t>(e->pfi->lengths[i]));
  return out;
}

class NameTest : public testing::Test {
 protected:
  REB *reb = nullptr;
  zyntest::ScratchDir dir;

  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    ASSERT_EQ(0, wtrcrt(self(), self()->current_reb, "XIONAMES", 8, REB_OWN_POOL_FLAG | REB_GOVERNOR, 65536, 65536,
                        &reb));
  }
  void TearDown() override {
    if (reb) wtrdel(reb);
  }
  // A child REB of `parent` (governing itself when asked).
  REB *child_of(REB *parent, bool governor) {
    REB *c = nullptr;
    EXPECT_EQ(0, wtrcrt(self(), parent, "XIOCHILD", 8, REB_OWN_POOL_FLAG | (governor ? REB_GOVERNOR : 0), 65536,
                        65536, &c));
    return c;
  }
  int32_t assign(Field &name, const char *phys, const char *device = "DISK    ", void *bag = nullptr, REB *in = nullptr) {
    return wxasgn(name.bytes, in ? in : reb, device, phys, phys ? static_cast<int32_t>(strlen(phys)) : 0, bag);
  }
  int32_t assign(const char *name, const std::string &phys, const char *device = "DISK    ", REB *in = nullptr) {
    Field f(name);
    return wxasgn(f.bytes, in ? in : reb, device, phys.data(), static_cast<int32_t>(phys.size()), nullptr);
  }
  LogicalName *entry(const char *name, REB *in = nullptr) {
    return vx_find_lname(Field(name).bytes, in ? in : reb, kFindOwnReb);
  }
};

}  // namespace xiotest
