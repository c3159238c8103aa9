// A call into a destination nothing serves: the two console lines, task
// signal 16 with its 40-byte record, and the end of the task with
// 0x80003001. The task manager's wtsignl and wtdelet are wrapped at link
// time: they report what they got on standard error and end the process.
#include <dlfcn.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "image_fixture.h"
#include "vector_probe.h"

extern "C" {
// Unpacks the record by byte offset: two words at 0, the task at 8, two codes at 16, the
// destination at 24 and the name at 32. `%.8s` stops at a zero byte, so a record without a name
// prints as ''.
int32_t __wrap_wtsignl(void *task, int32_t signal, void *argument, ECB *ecb) {
  const auto *r = static_cast<const uint8_t *>(argument);
  int32_t words[2], codes[2], d;
  void *t;
  memcpy(words, r, 8);
  memcpy(&t, r + 8, 8);
  memcpy(codes, r + 16, 8);
  memcpy(&d, r + 24, 4);
  fprintf(stderr, "wtsignl task=%p signal=%d record={%d,%d,%p,0x%08x,0x%08x,%d,'%.8s'} ecb=%p\n", task, signal,
          words[0], words[1], t, static_cast<uint32_t>(codes[0]), static_cast<uint32_t>(codes[1]), d,
          reinterpret_cast<const char *>(r + 32), ecb);
  // Returning lets the caller go on to wtdelet, whose line the expected texts also need.
  return 0;
}
int32_t __wrap_wtdelet(void *task, int32_t code) {
  fprintf(stderr, "wtdelet task=%p code=0x%08x\n", task, static_cast<uint32_t>(code));
  fflush(stderr);
  // _exit runs no exit handlers and flushes no stdio, hence the flush before it. Status 3 is what
  // the tests take as proof that the process ended here and not elsewhere.
  _exit(3);
}
}

namespace imagetest {
namespace {

using namespace probe;

class DemandFailure : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    // EXPECT_EXIT matches only what the dying child writes on standard error, so the console lines
    // have to go there too.
    echo_console_to_stderr(true);
    handle_ = dlopen(ZYN_VECTOR_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
    // A failure here skips the test body, but TearDown still runs, which is why it checks the
    // handle before closing it.
    ASSERT_NE(handle_, nullptr) << dlerror();
    reinterpret_cast<AttachFn>(dlsym(handle_, "probe_attach"))(gcb());
  }
  void TearDown() override {
    echo_console_to_stderr(false);
    if (handle_) dlclose(handle_);
    ImageTest::TearDown();
  }
  // Neither the symbol nor its type is checked: a misspelt name gives a null pointer, and F must
  // match the probe's real signature.
  template <typename F>
  F fn(const char *name) {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  void *handle_ = nullptr;
};

TEST_F(DemandFailure, UnboundDestinationEndsTheTaskWith80003001) {
  // The text is a regular expression, hence the escaped dots, braces and parentheses. The same
  // code has to appear three times: twice in the record and once as the code the task is ended
  // with.
  EXPECT_EXIT(fn<CallUnboundFn>("probe_call_unbound")(), testing::ExitedWithCode(3),
              "ERROR:  BRIDGE FAILURE CALLING UNKNOWN\\.\n"
              "ERROR:  SUBSYSTEM 300 NOT INSTALLED\\.\n"
              "wtsignl task=0x1 signal=16 record=\\{16,40,0x1,0x80003001,0x80003001,300,''\\} ecb=\\(nil\\)\n"
              "wtdelet task=0x1 code=0x80003001\n");
}

TEST_F(DemandFailure, ASlotPastTheDemandLoadVectorStillReachesTheDemandLoader) {
  EXPECT_EXIT(fn<CallUnboundFn>("probe_call_high")(), testing::ExitedWithCode(3),
              "ERROR:  SUBSYSTEM 31 NOT INSTALLED\\.\n.*wtdelet task=0x1 code=0x80003001\n");
}

TEST_F(DemandFailure, AModuleThatCannotBeLoadedEndsTheTaskWithTheLoadersCode) {
  // Mode 2 binds a name without looking for its module, so the bind succeeds and the failure shows
  // only at the call. The messages and the record then carry the name in lower case.
  ASSERT_EQ(0, wiinstl(kUnboundDestination, "ZYNGONE ", 2));
  EXPECT_EXIT(fn<CallUnboundFn>("probe_call_unbound")(), testing::ExitedWithCode(3),
              "ERROR:  BRIDGE FAILURE CALLING UNKNOWN\\.\n"
              "ERROR:  UNABLE TO LOAD zyngone  FOR SUBSYSTEM 300\\.\n"
              "wtsignl task=0x1 signal=16 record=\\{16,40,0x1,0x80002802,0x80002802,300,'zyngone '\\} ecb=\\(nil\\)\n"
              "wtdelet task=0x1 code=0x80002802\n");
}

TEST_F(DemandFailure, AnEntryThatInstallsNothingEndsTheTask) {
  // The entry registered below reports success but installs no vector. The loader must therefore
  // judge by the destination table and not by the entry's return code, and end as for an unbound
  // destination.
  static ComponentDescriptor component{};
  ASSERT_EQ(0, viname("LAZYSUB ", [](void *, void *) { return 0; }, &component, own()));
  ASSERT_EQ(0, wiinstl(kUnboundDestination, "LAZYSUB ", 2));
  EXPECT_EXIT(fn<CallUnboundFn>("probe_call_unbound")(), testing::ExitedWithCode(3),
              "SUBSYSTEM 300 NOT INSTALLED\\.\n.*wtdelet task=0x1 code=0x80003001\n");
}

// The task the demand loader ends: the GCB's current-task cell when it names
// one, else the running task, else 1 (no task manager running yet).
struct TaskCase {
  const char *what;
  bool has_cell;
  // This value and the next are only stored as pointers and printed by the wrappers, so they need
  // not name real task blocks.
  uintptr_t cell_value;
  uintptr_t running;
  const char *expected;
};

class EndedTask : public DemandFailure, public testing::WithParamInterface<TaskCase> {};

TEST_P(EndedTask, IsTheTaskTheCallWasMadeFor) {
  static void *cell;
  // Assigned apart from the declaration, because a static's initialiser runs once and would keep
  // the first case's value for all later ones.
  cell = reinterpret_cast<void *>(GetParam().cell_value);
  gcb()->current_task_cell = GetParam().has_cell ? &cell : nullptr;
  gcb()->running_tcb = reinterpret_cast<void *>(GetParam().running);
  // The comma and the blank after the expected address close it off, so that 0x1 cannot match the
  // beginning of a longer address.
  EXPECT_EXIT(fn<CallUnboundFn>("probe_call_unbound")(), testing::ExitedWithCode(3),
              std::string("record=\\{16,40,") + GetParam().expected + ",.*wtdelet task=" + GetParam().expected + " ");
  // Puts back the state without a task manager, in which the other tests expect task 0x1.
  gcb()->current_task_cell = nullptr;
  gcb()->running_tcb = nullptr;
}

INSTANTIATE_TEST_SUITE_P(DemandFailure, EndedTask,
                         testing::Values(TaskCase{"CurrentTaskCell", true, 0xC000, 0xB000, "0xc000"},
                                         TaskCase{"EmptyCellMeansRunningTask", true, 0, 0xB000, "0xb000"},
                                         TaskCase{"NoCellMeansRunningTask", false, 0, 0xB000, "0xb000"},
                                         TaskCase{"NoTaskManagerYet", false, 0, 0, "0x1"}),
                         [](const testing::TestParamInfo<TaskCase> &i) { return std::string(i.param.what); });

}  // namespace
}  // namespace imagetest
