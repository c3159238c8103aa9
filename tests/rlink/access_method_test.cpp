// The access method installed as the communications manager installs it:
// requests go through the dispatcher to the ZYNRIK stand-in, whose driver
// loads the module zynrlnk, enters it, queues its AMCB under "TCP" and
// calls the operation slots. The AMCB the module built is read in place.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "access_method.h"
#include "base_gcb.h"
#include "base_message_vector.h"
#include "boot_communications.h"
#include "boot_images.h"
#include "comms_standin.h"
#include "kernel_loader.h"
#include "log_lines.h"
#include "options_services.h"
#include "qkrn.h"
#include "rc_comms.h"
#include "rc_kernel.h"
#include "records.h"
#include "resolution.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "image_uses.h"
#include "images_internal.h"
#include "supervisor_harness.h"
#include "tasks_queues.h"
#include "tasks_reb.h"
#include "tasks_tcb.h"
#include "trace.h"

namespace rlinkamtest {
namespace {

using zyntest::loaded_uses;

using namespace zyn::rlink;

int32_t send(void *request) { return vqrqst(request); }

int32_t open_manager() {
  StandinCommsRequest r{};
  r.code = 0;
  return send(&r);
}

int32_t close_manager() {
  StandinCommsRequest r{};
  r.code = kCommsCloseCode;
  return send(&r);
}

StandinRlinkRequest driver(int16_t code, int32_t slot = 0) {
  StandinRlinkRequest r{};
  r.header.code = code;
  r.slot = slot;
  r.owner_task = reinterpret_cast<void *>(1);
  return r;
}

int count(TaskQueue *q) {
  int n = 0;
  TaskQueueElement *cursor = nullptr;
  while (wtqfwd(q, &cursor) == 0) n++;
  return n;
}

int32_t set_option(const char *name, const char *value) {
  return wyrcset(name, static_cast<int32_t>(strlen(name)), 0, 0, 0, value, static_cast<int32_t>(strlen(value)), nullptr);
}

// The manager is open for each test; the driver's access method is ended
// and unloaded, and the manager closed, whatever the test left.
class AccessMethod : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    ASSERT_EQ(0, open_manager());
  }
  void TearDown() override {
    if (installed_) call(kRlinkTerminate);
    StandinRlinkRequest r = driver(kRlinkDriverUnload);
    send(&r);
    EXPECT_EQ(0, close_manager());
    zyntest::kernel_set_fail("");
    virthf(1);  // closes every module nobody uses
    vqssanc(nullptr);
  }
  // Installs the access method; the code zynrlnk answered.
  int32_t install(uint8_t options = 0, uint8_t server = 0) {
    StandinRlinkRequest r = driver(kRlinkDriverInstall);
    r.method_options = options;
    r.server_flags = server;
    const int32_t rc = send(&r);
    amcb_ = static_cast<AMCB *>(r.amcb);
    installed_ = rc == 0 && amcb_;
    return rc;
  }
  int32_t call(int32_t slot) {
    StandinRlinkRequest r = driver(kRlinkDriverCall, slot);
    const int32_t rc = send(&r);
    if (slot == kRlinkTerminate) {
      installed_ = false;
      amcb_ = nullptr;
    }
    return rc;
  }
  AMCB *amcb_ = nullptr;
  bool installed_ = false;
};

TEST_F(AccessMethod, TheEntryBuildsTheControlBlockAndTheEndReleasesIt) {
  const int socket_uses = loaded_uses("zynpor  ");
  ASSERT_EQ(0, install(2, 1));
  AMCB *a = amcb_;
  EXPECT_EQ(0, memcmp(a->eye, "AMCB", 4));
  EXPECT_EQ(a, vqtzamp("TCP", 3)) << "queued under its name";
  EXPECT_EQ(2, a->method_options);
  EXPECT_EQ(1, a->server_flags);
  EXPECT_EQ(1, a->secure_flags & 1);
  EXPECT_EQ(uint32_t{32767}, a->max_message);
  EXPECT_EQ(6, a->element_slots);
  EXPECT_NE(nullptr, a->elements);
  EXPECT_EQ(3, count(&a->free_links));
  EXPECT_EQ(0, count(&a->active_links));
  EXPECT_EQ(6, count(&a->free_ccbs));
  ASSERT_EQ(uint32_t{6}, a->ccb_count);
  for (uint32_t i = 0; i < a->ccb_count; i++) {
    EXPECT_EQ(0, memcmp(a->ccbs[i]->eye, "QCCB", 4));
    EXPECT_EQ(i, a->ccbs[i]->index);
  }
  for (int slot = 0; slot < kRlinkSlots; slot++)
    EXPECT_EQ(slot == 1 || slot == 19, a->vector[slot] == nullptr) << slot;
  EXPECT_NE(nullptr, a->task_routine);
  EXPECT_NE(nullptr, a->task_exit);
  EXPECT_EQ(uint32_t{1}, a->client_counter);
  EXPECT_LT(a->correlator_seed, uint64_t{60});
  EXPECT_EQ(24, a->local_reps[0].bytes[0]);
  EXPECT_EQ(0, memcmp(a->local_reps[0].bytes, a->local_reps[1].bytes, 24));
  EXPECT_NE(nullptr, a->reb);
  EXPECT_NE(nullptr, a->journal);
  EXPECT_NE(nullptr, a->kernel_pool);
  EXPECT_NE(nullptr, a->to_kernel_text);
  EXPECT_NE(nullptr, a->from_kernel_text);
  EXPECT_NE(nullptr, a->locale);
  EXPECT_EQ(socket_uses + 1, loaded_uses("zynpor  "));
  EXPECT_EQ(1, loaded_uses("zynrlnk "));

  EXPECT_EQ(0, call(kRlinkTerminate));
  EXPECT_EQ(nullptr, vqtzamp("TCP", 3));
  EXPECT_EQ(socket_uses, loaded_uses("zynpor  "));
  // A second access method is built from scratch after the first ended.
  ASSERT_EQ(0, install());
  EXPECT_EQ(3, count(&amcb_->free_links));
}

// With call tracing and statistics on, the trace file tells the steps of
// the entry, the role ends and the end in their order.
TEST_F(AccessMethod, TheTraceFollowsTheEntryAndTheEnd) {
  zyntest::ScratchDir dir;
  const std::string path = dir / "trace.txt";
  zyntest::ScopedEnv env({{"TCPDEBUG", "272"}, {"TCPDFILE", path}, {"PORTFIRST", "5000"}, {"PORTLAST", std::nullopt}});
  ASSERT_EQ(0, install());
  EXPECT_EQ(uint64_t{0x110}, amcb_->trace_flags);
  EXPECT_EQ(0, call(kRlinkPeerEnd));
  EXPECT_EQ(0, call(kRlinkTerminate));
  const std::vector<std::string> lines = zyntest::lines_of(zyntest::read_file(path));
  const std::vector<std::string> want = {
      "TCP Debugging is enabled.",
      "=========================",
      "TCP-linkexp().",
      "TCP-convexp().",
      "TCP: PORTFIRST=5000.",
      "TCP: PORTLAST=0.",
      "TCP-Access Method Installed.",
      "TCP-termpeer().",
      "TCP-termsrc().",
      "TCP-termtarg().",
      "TCP-Access Method Termination.",
      "Total # Msgs: 0  # Segs: 0  # Sels: 0  # Blks: 0 # Rdys: 0",
      "TCP-stop_mp_listen().",
      "TCP-stop_listen().",
  };
  EXPECT_EQ(want, lines);
}

TEST_F(AccessMethod, TheManagersEndEndsTheAccessMethodAndUnloadsIt) {
  ASSERT_EQ(0, install());
  ASSERT_EQ(1, loaded_uses("zynrlnk "));
  EXPECT_EQ(0, close_manager());
  installed_ = false;
  EXPECT_EQ(0, loaded_uses("zynrlnk "));
  ASSERT_EQ(0, open_manager());
  EXPECT_EQ(nullptr, vqtzamp("TCP", 3));
  ASSERT_EQ(0, install()) << "installs again after the manager's new start";
}

TEST_F(AccessMethod, SlotsAnswerAsTheirRoutines) {
  ASSERT_EQ(0, install());
  struct Case {
    int32_t slot;
    int32_t result;
  } cases[] = {
      {kRlinkSourceEnd, 0},
      {kRlinkPeerEnd, 0},
      {kRlinkTargetEnd, 0},
      {kRlinkLinkComplete, RC_RLINK_NO_NAME},
      {1, RC_NOT_AVAILABLE},  // the null slots are never called
      {19, RC_NOT_AVAILABLE},
  };
  for (const Case &c : cases) EXPECT_EQ(c.result, call(c.slot)) << c.slot;
  EXPECT_EQ(256, amcb_->main_listen.state) << "no further partner connections";

  // More links and conversations: the CCB table grows past its first size
  // and the free-CCB queue hands out the element added last first.
  EXPECT_EQ(0, call(kRlinkLinksAdd));
  EXPECT_EQ(6, count(&amcb_->free_links));
  for (int round = 0; round < 3; round++) EXPECT_EQ(0, call(kRlinkConversationsAdd));
  ASSERT_EQ(uint32_t{24}, amcb_->ccb_count);
  EXPECT_EQ(24, count(&amcb_->free_ccbs));
  for (uint32_t i = 0; i < amcb_->ccb_count; i++) EXPECT_EQ(i, amcb_->ccbs[i]->index);
  TaskQueueElement *first = nullptr;
  ASSERT_EQ(0, wtqfwd(&amcb_->free_ccbs, &first));
  EXPECT_EQ(&amcb_->ccbs[23]->element, first);
}

TEST_F(AccessMethod, TheEndAnswersZeroWhenActiveLinksSeverCleanly) {
  ASSERT_EQ(0, install());
  for (int i = 0; i < 2; i++) {
    TaskQueueElement *link = nullptr;
    ASSERT_EQ(0, wtqrem(&amcb_->free_links, &link));
    ASSERT_EQ(0, wtqadd(&amcb_->active_links, link));
  }
  EXPECT_EQ(0, call(kRlinkTerminate));
}

TEST_F(AccessMethod, PortsAndMessageLengthFromDebugVariablesAndOptions) {
  struct Case {
    const char *first;     // PORTFIRST; null: unset
    const char *last;      // PORTLAST
    const char *option_first;  // TCPPORTFIRST; null: not set
    const char *option_last;
    const char *length;    // TCPMSGLEN
    uint32_t want_first, want_last, want_length;
  } cases[] = {
      {"5000", nullptr, "6000", "6010", nullptr, 5000, 0, 32767},  // one variable keeps both options unread
      {nullptr, "7000", "6000", "6010", "100", 0, 7000, 100},
      {nullptr, nullptr, "6000", "6010", "junk", 6000, 6010, 32767},
      {"abc", "0", "6000", nullptr, "-0", 6000, 0, 0},
      {nullptr, nullptr, nullptr, nullptr, "99999999999", 0, 0, 32767},
  };
  for (const Case &c : cases) {
    zyntest::ScopedEnv env({{"PORTFIRST", c.first ? std::optional<std::string>(c.first) : std::nullopt},
                            {"PORTLAST", c.last ? std::optional<std::string>(c.last) : std::nullopt},
                            {"TCPMSGLEN", c.length ? std::optional<std::string>(c.length) : std::nullopt}});
    for (auto [name, value] : {std::pair{"TCPPORTFIRST", c.option_first}, std::pair{"TCPPORTLAST", c.option_last}})
      ASSERT_GE(set_option(name, value ? value : "0"), 0) << name;
    ASSERT_EQ(0, install()) << (c.first ? c.first : "-");
    EXPECT_EQ(c.want_first, amcb_->first_port) << (c.first ? c.first : "-") << " " << (c.last ? c.last : "-");
    EXPECT_EQ(c.want_last, amcb_->last_port) << (c.first ? c.first : "-") << " " << (c.last ? c.last : "-");
    EXPECT_EQ(c.want_length, amcb_->max_message) << (c.length ? c.length : "-");
    EXPECT_EQ(0, call(kRlinkTerminate));
  }
  for (const char *name : {"TCPPORTFIRST", "TCPPORTLAST"}) set_option(name, "0");
}

// A step that fails releases what the entry made before it and stores nothing.
TEST_F(AccessMethod, AFailingStepReleasesEverythingMadeAndStoresNothing) {
  struct Case {
    const char *rule;
    int32_t result;
  } cases[] = {
      {"journal:journal", RC_RLINK_NO_NAME},
      {"pool:zynrlnk", RC_NOMEM},
  };
  zyntest::ScratchDir dir;
  zyntest::ScopedEnv env({{"TCPDEBUG", "16"}, {"TCPDFILE", dir / "trace.txt"}});
  const int socket_uses = loaded_uses("zynpor  ");
  for (const Case &c : cases) {
    ASSERT_EQ(TK_OK, zyntest::kernel_set_fail(c.rule));
    StandinRlinkRequest r = driver(kRlinkDriverInstall);
    EXPECT_EQ(c.result, send(&r)) << c.rule;
    EXPECT_EQ(1, r.entered);
    EXPECT_EQ(nullptr, r.amcb) << "the caller's slot stays untouched";
    EXPECT_EQ(nullptr, vqtzamp("TCP", 3));
    EXPECT_EQ(socket_uses, loaded_uses("zynpor  ")) << c.rule;
    zyntest::kernel_set_fail("");
  }
  // The trace file was closed each time; the access method installs after.
  ASSERT_EQ(0, install());
}

// An image is unmapped right after slot 1 of its vector ran: each module the
// access method calls (representations, scrambling, sockets) must hand its
// destination back to the demand loader there, or the next call through a
// stub reads a vector that is gone. The next call starts the module again.
TEST(CalledModules, EndingOneHandsItsDestinationBackToTheDemandLoader) {
  ASSERT_TRUE(zyntest::in_supervisor());
  ASSERT_EQ(0, wiinstl(428, "ZSCODE  ", 0)) << "bound as the hello record binds it";
  for (int32_t destination : {2, 428, 443}) {
    void **slot0 = zyn::boot::served_vector(destination);
    ASSERT_NE(nullptr, slot0) << destination;
    reinterpret_cast<int32_t (*)(void)>(slot0[1])();
    EXPECT_TRUE(zyn::boot::destination_unserved(destination)) << destination;
    EXPECT_NE(nullptr, zyn::boot::served_vector(destination)) << destination << " starts again";
    EXPECT_FALSE(zyn::boot::destination_unserved(destination)) << destination;
  }
}

TEST_F(AccessMethod, TheRebExitSeversOnlyForTheAccessMethodsOwnReb) {
  // Nothing installed: the exit returns at once.
  rebxit(nullptr);
  ASSERT_EQ(0, install());
  auto *own = static_cast<REB *>(amcb_->reb);
  REB *below = nullptr;
  ASSERT_EQ(0, wtrcrt(reinterpret_cast<void *>(1), own, "BELOW", 5, REB_SHARE_PARENT_POOL, 0, 0, &below));
  wtrdel(below);
  EXPECT_EQ(own, amcb_->reb) << "a REB below it inherits the exit but does not end the access method";
  wtrdel(own);
  EXPECT_EQ(nullptr, amcb_->reb);
  // The end finds the REB gone and deletes nothing twice.
  EXPECT_EQ(0, call(kRlinkTerminate));
}

// The session log reaches every session task (kind 1001) below the session
// parent, through message-vector word 26 with the task's log handle.
std::vector<void *> g_log_handles;

void record_log_handle(void *log, const char *format, ...) {
  g_log_handles.push_back(log);
  va_list args;
  va_start(args, format);
  zyntest::record_formatted_line(format, args);
  va_end(args);
}

TEST(SessionLog, GoesToEverySessionTaskBelowTheParent) {
  ASSERT_TRUE(zyntest::in_supervisor());
  GCB *g = v_global_gcb_anchor;
  TCB *self = g->task_block->current_task;
  ASSERT_NE(nullptr, self->parent);
  AMCB amcb{};
  amcb.session_parent = self->parent;
  g_log_handles.clear();
  zyntest::SlotLineCapture capture(&g->message_vector->slot[kMvRebLog], reinterpret_cast<void *>(&record_log_handle));
  vqtzlog(&amcb, "no session task: %s", "nothing");
  EXPECT_TRUE(zyntest::log_lines().empty());
  int marker = 0;
  SessionTaskBlock block{self->service_blocks[kTaskBlockSession], kSessionTaskKind, 0, &marker};
  self->service_blocks[kTaskBlockSession] = &block;
  vqtzlog(&amcb, "vqtcp: %s %d%% %x %q %n", "text", -5, 255u);
  block.log = nullptr;
  vqtzlog(&amcb, "a task without a log gets nothing");
  self->service_blocks[kTaskBlockSession] = block.next;
  EXPECT_EQ(std::vector<void *>{&marker}, g_log_handles);
  EXPECT_EQ(std::vector<std::string>{"vqtcp: text -5% ff %q %n"}, zyntest::log_lines());
}

}  // namespace
}  // namespace rlinkamtest
