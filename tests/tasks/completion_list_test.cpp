// A poster's failure travels to the waiter through its ECB, in both task
// modes: an ECB with a completion list saves the poster's history and
// values with the post code, one marked for the waiter copies them straight
// into the waiting task; clearing and ending the ECB empty and destroy the
// list, and deleting the owner REB destroys the lists it still holds.
#include "options_services.h"
#include "rc_tasks.h"
#include "return_codes.h"
#include "task_fixture.h"
#include "unnamed_codes.h"

namespace tasktest {
namespace {

constexpr int32_t kCause = zyntest::unnamed_error(0x1234);
constexpr int32_t kPosted = zyntest::unnamed_error(0x5678);
ECB completion;

std::string value(void *view) {
  const char *a = nullptr;
  int32_t n = 0;
  if (wrgtsub(view, 0, &a, &n) != 0) return "<none>";
  return std::string(a, static_cast<size_t>(n));
}

// Records a cause and a second message, then posts.
int32_t fail_and_post(int32_t, void **) {
  wrmksub(1, "disk full", int64_t{9});
  wradle(kCause);
  wrmksub(1, "cannot write", int64_t{12});
  wtgpost(&completion, kPosted);
  return 0;
}

class CompletionLists : public BothModes {
 protected:
  int nls = 0;
  void SetUp() override {
    BothModes::SetUp();
    if (HasFatalFailure()) return;
    hooks_.start_hooks[3] = wrtinit;
    hooks_.end_hooks[5] = [](void *task) {
      wrtterm(task);
      return 0;
    };
    hooks_.reb_end_hooks[4] = wrrterm;
    vt_set_neighbours(&hooks_);
    // The service wants the kernel's national-language instance; nothing
    // here converts text, so any instance will do.
    if (!gcb_.tk_handle->nls) gcb_.tk_handle->nls = &nls;
    ASSERT_EQ(wrinit(), 0);
    ASSERT_EQ(wrtinit(main()), 0);
  }
  void TearDown() override {
    BothModes::TearDown();
    v_global_gcb_anchor = &gcb_;
    wrterm();
    if (gcb_.tk_handle->nls == &nls) gcb_.tk_handle->nls = nullptr;
    v_global_gcb_anchor = nullptr;
  }
};

TEST_P(CompletionLists, WaiterReadsThePostersFailureFromTheList) {
  const EcbInit init{static_cast<int64_t>(ECB_COMPLETION_LIST), &reb_};
  ASSERT_EQ(wtginit(&completion, &init), 0);
  ASSERT_NE(completion.completion_list, nullptr);
  EXPECT_EQ(reb_.builtin_slots[kRebSlotCompletions], completion.completion_list);
  ASSERT_NE(spawn("POSTER", fail_and_post), nullptr);
  ECB *v[] = {&completion};
  ASSERT_EQ(wtgwait(nullptr, 1, 1, v), 0);
  void *list = nullptr;
  ASSERT_EQ(wtgtstl(&completion, &list), RC_TASK_POSTED);
  ASSERT_EQ(list, completion.completion_list);
  int32_t code = 0;
  ASSERT_EQ(wrrepl(list, &code), 0);
  EXPECT_EQ(code, kPosted);
  EXPECT_EQ(value(nullptr), "cannot write");
  void *view = nullptr;
  ASSERT_EQ(wrgtlet(0, &view), 0);
  EXPECT_EQ(value(view), "disk full");
  EXPECT_EQ(static_cast<zyn::options::RcEntryView *>(view)->code, kCause);
  // Clearing empties the list; ending the ECB destroys it.
  ASSERT_EQ(wtgclr(&completion), 0);
  int32_t newest = 0;
  EXPECT_EQ(wrlstlf(list, &newest), RC_LIST_EMPTY);
  EXPECT_EQ(wtgterm(&completion), 0);
  EXPECT_EQ(reb_.builtin_slots[kRebSlotCompletions], nullptr);
  EXPECT_EQ(completion.completion_list, nullptr);
  EXPECT_EQ(wtgterm(&completion), RC_NOT_A_LIST) << "ending it twice is refused";
}

TEST_P(CompletionLists, MarkedEcbCopiesIntoTheWaitingTask) {
  const EcbInit init{static_cast<int64_t>(ECB_EXT_COMPLETED), nullptr};
  ASSERT_EQ(wtginit(&completion, &init), 0);
  EXPECT_EQ(completion.completion_list, nullptr);
  wrmksub(1, "mine", int64_t{4});
  ASSERT_NE(spawn("POSTER", fail_and_post), nullptr);
  ECB *v[] = {&completion};
  ASSERT_EQ(wtgwait(nullptr, 1, 1, v), 0);
  EXPECT_EQ(value(nullptr), "cannot write");
  void *view = nullptr;
  ASSERT_EQ(wrgtlet(0, &view), 0);
  EXPECT_EQ(value(view), "disk full");
  EXPECT_EQ(wrgtlet(2, &view), RC_NO_SUBSTITUTION);
}

TEST_P(CompletionLists, DeletingTheOwnerDestroysItsLists) {
  REB *owner = nullptr;
  void *const self = reinterpret_cast<void *>(1);
  ASSERT_EQ(wtrcrt(self, wtrcgov(self), "OWNER", 5, 0, 0, 0, &owner), 0);
  const EcbInit init{static_cast<int64_t>(ECB_COMPLETION_LIST), owner};
  ECB kept[3];
  for (ECB &e : kept) ASSERT_EQ(wtginit(&e, &init), 0);
  wrmksub(1, "shared", int64_t{6});
  for (ECB &e : kept) wtgpost(&e, 3);
  const zyn::options::RcEntry *current = zyn::options::rc_block_of(nullptr)->current;
  EXPECT_EQ(*current->refcount, 4);
  wtrdel(owner);
  EXPECT_EQ(*current->refcount, 1) << "the lists' references went with them";
  EXPECT_EQ(value(nullptr), "shared");
}

INSTANTIATE_TEST_SUITE_P(Modes, CompletionLists, ::testing::Bool(), mode_name);

}  // namespace
}  // namespace tasktest
