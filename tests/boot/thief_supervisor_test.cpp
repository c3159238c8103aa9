// The resource thief in a booted supervisor, asking the stand-in main
// image's handler task through the real request block: the answers it is
// told to give (ZYNCORVA_RESOURCES) come back to the thief, "stop asking"
// switches the thief off, and without a request block the retry runs once.
#include <gtest/gtest.h>

#include "base_gcb.h"
#include "boot_supervisor.h"
#include "boot_thief.h"
#include "options_message_vector.h"
#include "scoped_env.h"
#include "supervisor_harness.h"

namespace boottest {
namespace {

struct Retry {
  int calls = 0;
  int succeed_at = 0;
  static int32_t run(void *arg) {
    auto *r = static_cast<Retry *>(arg);
    ++r->calls;
    return r->calls == r->succeed_at ? 9 : 0;
  }
};

class ThiefInSupervisor : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    slot_ = &v_global_gcb_anchor->message_vector->slot[kMvResourceRequest];
    block_ = static_cast<ResourceRequestBlock *>(*slot_);
    ASSERT_NE(nullptr, block_) << "the main image's request block";
  }
  // Stealing switched off by a test is switched on again for the next.
  void TearDown() override { v_global_gcb_anchor->vagc->stealing_disabled = 0; }
  // The main image's answers. It goes on through a list it was given before
  // when the same value comes again (another test's, or this test's in a
  // repeated run); a tag of each setting's own makes every list start at
  // its first answer.
  void answers(const std::string &list) {
    static int settings = 0;
    env_.set("ZYNCORVA_RESOURCES", list + ";" + std::to_string(++settings));
  }
  void **slot_ = nullptr;
  ResourceRequestBlock *block_ = nullptr;
  zyntest::ScopedEnv env_;
};

TEST_F(ThiefInSupervisor, TheMainImageAnswersThroughItsBlock) {
  answers("2");
  EXPECT_EQ(1, vartcor(2, nullptr, nullptr));
  EXPECT_EQ(1, block_->request);
  EXPECT_EQ(0x142, block_->kinds);
  EXPECT_STREQ("OUT OF RESOURCES", block_->text);
  EXPECT_EQ(0, block_->ecb.posted) << "the handler took the request";
  EXPECT_EQ(1, vartuse());

  // Freed on each pass: the retry is tried until it works.
  answers("0x10");
  Retry r;
  r.succeed_at = 3;
  EXPECT_EQ(9, vartcor(0x10, Retry::run, &r));
  EXPECT_EQ(3, r.calls);
  EXPECT_EQ(0x110, block_->kinds);

  // A request value of the caller's own, as given.
  EXPECT_EQ(0x10, vartsm(0x777, 5));
  EXPECT_EQ(5, block_->request);
  EXPECT_EQ(0x777, block_->kinds);
}

// Nothing freed, then "nothing more" (0x2000): one retry after the last pass.
TEST_F(ThiefInSupervisor, NothingFreedEndsAfterTheLastPass) {
  answers("0,0,2,0x2000");
  Retry r;
  EXPECT_EQ(0, vartcor(2, Retry::run, &r));
  EXPECT_EQ(2, r.calls);
  EXPECT_EQ(2, block_->kinds) << "the final loop asks for the kinds alone";
  EXPECT_EQ(1, vartuse());
}

TEST_F(ThiefInSupervisor, StopAskingMakesEveryLaterCallAnswerZero) {
  answers("2:0x80003015");
  Retry r;
  r.succeed_at = 1;
  EXPECT_EQ(0, vartcor(2, Retry::run, &r));
  EXPECT_EQ(0, r.calls);
  EXPECT_EQ(0, vartuse());
  answers("2");
  block_->kinds = 0;
  EXPECT_EQ(0, vartcor(2, Retry::run, &r));
  EXPECT_EQ(0, vartcor(2, nullptr, nullptr));
  EXPECT_EQ(0, varthst(2, 0x20));
  EXPECT_EQ(0, varthnc(2, 0x20, Retry::run, &r));
  EXPECT_EQ(0, r.calls);
  EXPECT_EQ(0, block_->kinds) << "nothing more was asked";
}

// A disk-write shortage while the main image has no request block.
TEST_F(ThiefInSupervisor, WithoutARequestBlockTheRetryRunsOnce) {
  *slot_ = nullptr;
  Retry r;
  int32_t answer = vartcor(4, Retry::run, &r);
  Retry works;
  works.succeed_at = 1;
  int32_t answer2 = vartcor(4, Retry::run, &works);
  *slot_ = block_;
  EXPECT_EQ(0, answer);
  EXPECT_EQ(1, r.calls);
  EXPECT_EQ(9, answer2);
  EXPECT_EQ(1, works.calls);
}

}  // namespace
}  // namespace boottest
