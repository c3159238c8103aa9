// The socket-services stand-in ZYNPOR in a booted supervisor, reached
// through the stubs of destination 443 (loaded on the first call): real
// loopback sockets, readiness ECBs posted through the task manager's
// descriptor wait (registered by a task) or by its thread and delivered by
// EVENTTSK (registered from another thread), its errors, its handle table
// and its idle routine; and the memory reports written through it to a
// socket the test reads.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base_gcb.h"
#include "boot_rtm.h"
#include "loopback_peer.h"
#include "other_user.h"
#include "process.h"
#include "memory_snapshots.h"
#include "rc_common.h"
#include "rc_sockets.h"
#include "scoped_env.h"
#include "socket_services.h"
#include "supervisor_harness.h"
#include "task_waits.h"
#include "tasks_services.h"
#include "tasks_tcb.h"

namespace zynportest {
namespace {

using zyntest::loopback_connect;
using zyntest::loopback_listener;
using zyntest::read_until;
using zyntest::wait_at_task_level;

SocketServicesBlock *block() {
  return static_cast<SocketServicesBlock *>(v_global_gcb_anchor->extension_block->word[5]);
}

// A listening socket of the module on a loopback port the host picks.
WqsHandle listening(int32_t *port) {
  WqsHandle s = 0;
  EXPECT_EQ(0, wqssock_DEST_443_26(kSocketKindStream, kSocketNonBlocking, 0, nullptr, &s));
  EXPECT_EQ(0, wqsbind_DEST_443_3(s, INADDR_LOOPBACK, 0, 0, kSocketBindReuse));
  EXPECT_EQ(0, wqslist_DEST_443_22(s, 5));
  *port = 0;
  EXPECT_EQ(0, wqsgtpt_DEST_443_18(s, port));
  return s;
}

// A connected pair: the module's accepted end and the host's end.
struct Pair {
  WqsHandle listener = 0;
  WqsHandle module_end = 0;
  int host_end = -1;
};
Pair connected_pair() {
  Pair p;
  int32_t port = 0;
  p.listener = listening(&port);
  p.host_end = loopback_connect(port);
  EXPECT_GE(p.host_end, 0);
  EXPECT_TRUE(wait_at_task_level([&] { return wqsacpt_DEST_443_2(p.listener, nullptr, &p.module_end) == 0; }));
  return p;
}

// Who registers a socket: the task that runs, whose registration the task
// manager's descriptor wait watches, or another thread, whose registration
// the module's readiness thread watches.
enum class By { kTask, kOtherThread };
const char *by_name(By by) { return by == By::kTask ? "by the task" : "by another thread"; }

int32_t register_by(By by, WqsHandle socket, ECB *ready) {
  if (by == By::kTask) return wqsrsoc_DEST_443_24(socket, ready);
  int32_t rc = -1;
  // The thread takes no signals: the supervisor's catchers expect them on
  // its own threads.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread other([&] { rc = wqsrsoc_DEST_443_24(socket, ready); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  other.join();
  return rc;
}

// Registers a cleared ECB for the socket's readiness.
bool register_fresh(WqsHandle socket, ECB *ready, By by = By::kTask) {
  *ready = ECB{};
  ready->flags = ECB_EXTERNAL_POST;
  return register_by(by, socket, ready) == 0;
}

void close_pair(const Pair &p) {
  EXPECT_EQ(0, wqsclos_DEST_443_4(p.module_end));
  EXPECT_EQ(0, wqsclos_DEST_443_4(p.listener));
  close(p.host_end);
}

std::string receive(WqsHandle connection, int64_t room = 256) {
  std::string buffer(static_cast<size_t>(room), '\0');
  int64_t length = room;
  EXPECT_EQ(0, wqsrecv_DEST_443_23(connection, buffer.data(), &length));
  buffer.resize(static_cast<size_t>(length));
  return buffer;
}

class Zynpor : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(zyntest::in_supervisor()); }
};

TEST_F(Zynpor, ReadinessIsPostedOncePerServiceAndTheBytesFlowBothWays) {
  int32_t port = 0;
  WqsHandle s = listening(&port);
  ASSERT_GT(port, 0);
  ASSERT_NE(nullptr, block()) << "the module anchors its block when loaded";
  EXPECT_NE(nullptr, block()->idle);
  ECB ready{};
  ready.flags = ECB_EXTERNAL_POST;
  ASSERT_EQ(0, wqsrsoc_DEST_443_24(s, &ready));
  const int32_t posts = block()->posts;
  int client = loopback_connect(port);
  ASSERT_GE(client, 0);
  ASSERT_TRUE(wait_at_task_level([&] { return ready.posted != 0; })) << "EVENTTSK delivers the module's post";
  EXPECT_EQ(0, ready.code);
  WqsHandle conn = 0;
  ASSERT_EQ(0, wqsacpt_DEST_443_2(s, nullptr, &conn));
  wtgclr(&ready);
  // Nothing pending now: the next post waits for the next client.
  WqsHandle none = 0;
  EXPECT_EQ(RC_SOCKET_WOULD_BLOCK, wqsacpt_DEST_443_2(s, nullptr, &none));
  EXPECT_EQ(0, none);
  int second = loopback_connect(port);
  ASSERT_TRUE(wait_at_task_level([&] { return ready.posted != 0; }));
  EXPECT_EQ(posts + 2, block()->posts) << "a socket that stays ready is posted once";

  ASSERT_EQ(5, send(client, "hello", 5, 0));
  int64_t pending = 0;
  ASSERT_TRUE(wait_at_task_level([&] { return wqsdrdy_DEST_443_6(conn, &pending) == 0 && pending == 5; }));
  EXPECT_EQ("hel", receive(conn, 3)) << "at most the length asked for";
  EXPECT_EQ("lo", receive(conn));
  std::string big(200000, 'b');
  ASSERT_EQ(0, wqssend_DEST_443_25(conn, big.data(), static_cast<int64_t>(big.size()), 0));
  EXPECT_EQ(big.size(), read_until(client, std::string(1, 'b') + std::string(199999, 'b')).size());
  EXPECT_EQ(0, wqssend_DEST_443_25(conn, "", 0, 0)) << "nothing to send is sent";
  EXPECT_EQ(0, wqsclos_DEST_443_4(conn));
  EXPECT_EQ(0, wqsclos_DEST_443_4(s));
  close(client);
  close(second);
}

// True when the readiness thread, held before posting, wrote its byte on
// `fd` within the limit; the byte is taken.
bool held(int fd, int limit_ms) {
  pollfd p{fd, POLLIN, 0};
  char byte = 0;
  return poll(&p, 1, limit_ms) == 1 && read(fd, &byte, 1) == 1;
}

// The readiness thread restarted with ZYNPOR_HOLD_POSTS on a socket pair:
// it holds before each post until hold[0] answers. The thread takes the
// switch when it starts: it is stopped first, and at the end again, so that
// no later test meets it.
struct HeldPosts {
  int hold[2] = {-1, -1};
  zyntest::ScopedEnv env;
  HeldPosts() {
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, hold));
    wqskidle();
    env.set("ZYNPOR_HOLD_POSTS", std::to_string(hold[1]));
  }
  ~HeldPosts() {
    release();
    wqskidle();
    close(hold[1]);
  }
  // A thread held now goes on at once, and is held no more.
  void release() {
    if (hold[0] >= 0) close(hold[0]);
    hold[0] = -1;
  }
};

// A socket registered from another thread and served while the readiness
// thread is between the kernel's report and its post (the bytes it saw are
// gone): that report posts nothing, and the socket stays watched, so its
// next bytes are posted. A post there would disarm a socket with nothing
// left to read, and nothing would post it again.
TEST_F(Zynpor, ASocketServedBetweenThePollAndThePostIsPostedForItsNextBytes) {
  HeldPosts held_posts;
  const int *hold = held_posts.hold;
  Pair p = connected_pair();
  // Outlives the test: a post still on its way when it ends lands here,
  // not in a later test's stack.
  static ECB ready;
  ASSERT_TRUE(register_fresh(p.module_end, &ready, By::kOtherThread));
  ASSERT_EQ(1, send(p.host_end, "a", 1, 0));
  ASSERT_TRUE(held(hold[0], 20000)) << "the poll saw the byte";
  EXPECT_EQ("a", receive(p.module_end)) << "served before the post";
  ASSERT_EQ(1, write(hold[0], "g", 1));
  ASSERT_EQ(1, send(p.host_end, "b", 1, 0));
  ASSERT_TRUE(held(hold[0], 20000)) << "the socket is still watched";
  ASSERT_EQ(1, write(hold[0], "g", 1));
  ASSERT_TRUE(wait_at_task_level([&] { return ready.posted != 0; }, 20000));
  EXPECT_EQ("b", receive(p.module_end));
  close_pair(p);
}

// Waits until a fresh socket's readiness is posted the same way: a later
// mark than any readiness the thread had in hand before (or than the
// descriptor wait's last poll), so that a post still due from those has
// had its turn.
void await_a_later_post(By by = By::kTask) {
  Pair mark = connected_pair();
  static ECB ready;
  ASSERT_TRUE(register_fresh(mark.module_end, &ready, by));
  ASSERT_EQ(1, send(mark.host_end, "m", 1, 0));
  ASSERT_TRUE(wait_at_task_level([&] { return ready.posted != 0; }));
  close_pair(mark);
}

// A posted socket served only in part still holds bytes: the service arms
// it again, and it is posted again once, not in a loop, and again after
// each partial read until it is empty; then its next bytes are posted.
// Registered from another thread, the task's first service hands the
// socket to the descriptor wait.
TEST_F(Zynpor, ASocketServedInPartIsPostedAgainOncePerService) {
  for (const By by : {By::kTask, By::kOtherThread}) {
    SCOPED_TRACE(by_name(by));
    Pair p = connected_pair();
    static ECB ready;
    ASSERT_TRUE(register_fresh(p.module_end, &ready, by));
    ASSERT_EQ(6, send(p.host_end, "abcdef", 6, 0));
    for (const char *part : {"ab", "cd"}) {
      SCOPED_TRACE(part);
      ASSERT_TRUE(wait_at_task_level([&] { return ready.posted != 0; }));
      wtgclr(&ready);
      const int32_t posts = block()->posts;
      EXPECT_EQ(part, receive(p.module_end, 2));
      ASSERT_TRUE(wait_at_task_level([&] { return ready.posted != 0; })) << "bytes are left: posted again";
      await_a_later_post();
      EXPECT_EQ(posts + 2, block()->posts) << "once for this socket, once for the mark";
    }
    wtgclr(&ready);
    EXPECT_EQ("ef", receive(p.module_end, 2));
    await_a_later_post();
    EXPECT_EQ(0, ready.posted) << "nothing left to read";
    ASSERT_EQ(1, send(p.host_end, "g", 1, 0));
    ASSERT_TRUE(wait_at_task_level([&] { return ready.posted != 0; })) << "the next bytes are posted";
    EXPECT_EQ("g", receive(p.module_end));
    close_pair(p);
  }
}

// Waits, without giving the processor away (so no poll of the task
// manager's runs meanwhile), until the socket holds `bytes` bytes.
bool holds_without_a_poll(WqsHandle socket, int64_t bytes) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int64_t pending = 0;
  while (wqsdrdy_DEST_443_6(socket, &pending) == 0 && pending < bytes) {
    if (std::chrono::steady_clock::now() > end) return false;
    sched_yield();
  }
  return pending == bytes;
}

// Registered by the task, a socket served before any poll saw its bytes is
// not posted for them (the poll that follows finds nothing), but for its
// next bytes: the service left its registration armed.
TEST_F(Zynpor, ASocketServedBeforeAnyPollIsPostedOnlyForItsNextBytes) {
  Pair p = connected_pair();
  static ECB ready;
  ASSERT_TRUE(register_fresh(p.module_end, &ready));
  const int32_t posts = block()->posts;
  ASSERT_EQ(1, send(p.host_end, "a", 1, 0));
  ASSERT_TRUE(holds_without_a_poll(p.module_end, 1));
  EXPECT_EQ("a", receive(p.module_end)) << "served before the poll";
  await_a_later_post();
  EXPECT_EQ(0, ready.posted) << "posted for bytes already taken";
  EXPECT_EQ(posts + 1, block()->posts) << "only the mark";
  ASSERT_EQ(1, send(p.host_end, "b", 1, 0));
  ASSERT_TRUE(wait_at_task_level([&] { return ready.posted != 0; })) << "the next bytes are posted";
  EXPECT_EQ("b", receive(p.module_end));
  close_pair(p);
}

// A registration ended, or its socket closed, while the socket is ready and
// not yet posted (registered by the task: no poll ran since the byte came;
// by another thread: the readiness thread already knows it): no post comes
// after the call returns. A new registration of a socket still holding
// bytes is posted.
TEST_F(Zynpor, ARegistrationEndedWhileItsSocketIsReadyGetsNoLaterPost) {
  struct Case {
    By by;
    bool close_it;
  };
  for (const Case c : {Case{By::kTask, false}, Case{By::kTask, true}, Case{By::kOtherThread, false},
                       Case{By::kOtherThread, true}}) {
    SCOPED_TRACE(std::string(by_name(c.by)) + (c.close_it ? ", closed" : ", ended"));
    std::optional<HeldPosts> held_posts;
    if (c.by == By::kOtherThread) held_posts.emplace();
    Pair p = connected_pair();
    static ECB ready;
    ASSERT_TRUE(register_fresh(p.module_end, &ready, c.by));
    ASSERT_EQ(1, send(p.host_end, "a", 1, 0));
    if (held_posts) {
      ASSERT_TRUE(held(held_posts->hold[0], 20000)) << "the kernel reported the byte";
    } else {
      ASSERT_TRUE(holds_without_a_poll(p.module_end, 1));
    }
    if (c.close_it) {
      EXPECT_EQ(0, wqsclos_DEST_443_4(p.module_end));
    } else {
      EXPECT_EQ(0, wqsureg_DEST_443_29(p.module_end));
    }
    const int32_t posts = block()->posts;
    if (held_posts) held_posts->release();
    if (!c.close_it) {
      ASSERT_EQ(1, send(p.host_end, "b", 1, 0));
      await_a_later_post(c.by);
      EXPECT_EQ(0, ready.posted);
      EXPECT_EQ(posts + 1, block()->posts) << "only the mark";
      ASSERT_EQ(0, register_by(c.by, p.module_end, &ready));
      ASSERT_TRUE(wait_at_task_level([&] { return ready.posted != 0; })) << "registered again while holding bytes";
      EXPECT_EQ("ab", receive(p.module_end));
      EXPECT_EQ(0, wqsclos_DEST_443_4(p.module_end));
    } else {
      await_a_later_post(c.by);
      EXPECT_EQ(0, ready.posted);
      EXPECT_EQ(posts + 1, block()->posts) << "only the mark";
    }
    EXPECT_EQ(0, wqsclos_DEST_443_4(p.listener));
    close(p.host_end);
  }
}

// The descriptors the process holds open.
int open_descriptors() {
  int n = 0;
  for (int fd = 0; fd < 4096; fd++)
    if (fcntl(fd, F_GETFD) != -1) n++;
  return n;
}

// A registration the task made, ended or its socket closed from another
// thread (which cannot touch the task manager's table): no post comes
// after the call returns, and a closed socket's descriptor is let go once
// the task manager's poll has seen it (its peer sees the close at once).
TEST_F(Zynpor, ATaskRegistrationEndedFromAnotherThreadGetsNoLaterPost) {
  for (const bool close_it : {false, true}) {
    SCOPED_TRACE(close_it ? "closed" : "ended");
    Pair p = connected_pair();
    static ECB ready;
    ASSERT_TRUE(register_fresh(p.module_end, &ready));
    const int descriptors_before = open_descriptors();
    int32_t rc = -1;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::thread other([&] { rc = close_it ? wqsclos_DEST_443_4(p.module_end) : wqsureg_DEST_443_29(p.module_end); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    other.join();
    EXPECT_EQ(0, rc);
    const int32_t posts = block()->posts;
    if (close_it) {
      bool closed = false;
      read_until(p.host_end, "", 20000, &closed);
      EXPECT_TRUE(closed) << "the peer sees the close";
    } else {
      ASSERT_EQ(1, send(p.host_end, "a", 1, 0));
    }
    await_a_later_post();
    EXPECT_EQ(0, ready.posted);
    EXPECT_EQ(posts + 1, block()->posts) << "only the mark";
    if (close_it) {
      EXPECT_EQ(RC_SOCKET_BAD_HANDLE, wqsclos_DEST_443_4(p.module_end));
      EXPECT_EQ(descriptors_before - 1, open_descriptors()) << "the descriptor was let go";
    } else {
      EXPECT_EQ("a", receive(p.module_end)) << "the bytes wait for whoever reads";
      EXPECT_EQ(0, wqsclos_DEST_443_4(p.module_end));
    }
    EXPECT_EQ(0, wqsclos_DEST_443_4(p.listener));
    close(p.host_end);
  }
}

// The readiness of a socket a task registered is posted by the task
// manager's own poll, with no second thread: the readiness thread, held
// before every post, is never asked. Ready sockets are posted once per
// service here too. Run as it is and in thread mode, where the running task
// is the one holding the processor, on a thread of its own.
void a_task_registration_needs_no_thread() {
  HeldPosts held_posts;
  Pair p = connected_pair();
  static ECB ready;
  ASSERT_TRUE(register_fresh(p.module_end, &ready));
  EXPECT_EQ(0u, ready.flags & ECB_EXT_COMPLETED) << "no external post handed out for it";
  ASSERT_EQ(4, send(p.host_end, "abcd", 4, 0));
  ASSERT_TRUE(wait_at_task_level([&] { return ready.posted != 0; }));
  EXPECT_EQ(0, ready.code);
  wtgclr(&ready);
  const int32_t posts = block()->posts;
  EXPECT_EQ("ab", receive(p.module_end, 2));
  ASSERT_TRUE(wait_at_task_level([&] { return ready.posted != 0; })) << "bytes are left: posted again";
  await_a_later_post();
  EXPECT_EQ(posts + 2, block()->posts) << "once for this socket, once for the mark";
  EXPECT_FALSE(held(held_posts.hold[0], 0)) << "the readiness thread was asked to post";
  close_pair(p);
}

TEST_F(Zynpor, ASocketRegisteredByATaskIsPostedWithoutTheReadinessThread) { a_task_registration_needs_no_thread(); }

// The same as the first thing a fresh supervisor does, before any task has
// waited (IDLETASK has not run yet).
TEST_F(Zynpor, ASocketRegisteredByATaskFirstOfAllIsPostedWithoutTheReadinessThread) {
  if (!zyntest::in_own_supervisor()) return;
  a_task_registration_needs_no_thread();
}

TEST_F(Zynpor, ASocketRegisteredByATaskIsPostedWithoutTheReadinessThreadInThreadMode) {
  if (!zyntest::in_own_supervisor("-NOSETJMP")) return;
  ASSERT_NE(0, v_global_gcb_anchor->task_block->flags & TM_THREAD_MODE);
  a_task_registration_needs_no_thread();
}

// A non-blocking receive right after a count of 0 may answer would-block
// without asking the host again, but no byte is lost by it: bytes that came
// meanwhile are posted by the armed registration, and a caller that asks
// again without waiting (no poll runs meanwhile) gets them from the host.
TEST_F(Zynpor, AReceiveAfterACountOfNothingLosesNoBytes) {
  struct Case {
    const char *name;
    bool registered;
    bool wait_for_the_post;
  };
  for (const Case c : {Case{"registered, waits for the post", true, true},
                       Case{"registered, asks again at once", true, false},
                       Case{"not registered, asks again at once", false, false}}) {
    SCOPED_TRACE(c.name);
    Pair p = connected_pair();
    ASSERT_EQ(0, wqssopt_DEST_443_27(p.module_end, kSocketOptionNonBlocking, 1));
    static ECB ready;
    if (c.registered) {
      ASSERT_TRUE(register_fresh(p.module_end, &ready));
    }
    int64_t pending = -1;
    ASSERT_EQ(0, wqsdrdy_DEST_443_6(p.module_end, &pending));
    ASSERT_EQ(0, pending);
    ASSERT_EQ(1, send(p.host_end, "x", 1, 0));
    char byte = 0;
    int64_t length = 1;
    int32_t rc = wqsrecv_DEST_443_23(p.module_end, &byte, &length);
    if (c.wait_for_the_post && rc == RC_SOCKET_WOULD_BLOCK) {
      ASSERT_TRUE(wait_at_task_level([&] { return ready.posted != 0; })) << "the byte is posted";
      length = 1;
      rc = wqsrecv_DEST_443_23(p.module_end, &byte, &length);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rc == RC_SOCKET_WOULD_BLOCK && std::chrono::steady_clock::now() < end) {
      length = 1;
      rc = wqsrecv_DEST_443_23(p.module_end, &byte, &length);
    }
    EXPECT_EQ(0, rc);
    EXPECT_EQ(1, length);
    EXPECT_EQ('x', byte);
    close_pair(p);
  }
}

// Waits, without giving the processor away, until the host's end has had
// every byte it sent taken by the module's end: they wait there now.
bool delivered(int host_end) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int unacknowledged = 0;
  while (ioctl(host_end, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    sched_yield();
  }
  return unacknowledged == 0;
}

int64_t count_of(WqsHandle socket) {
  int64_t pending = -1;
  EXPECT_EQ(0, wqsdrdy_DEST_443_6(socket, &pending));
  return pending;
}

// A count right after a receive may come from what that receive learned
// of the bytes it left, but it is never below what waits: right after the
// receive, after more bytes came without a poll (a second count asks the
// host), and after a post, whoever registered the socket.
TEST_F(Zynpor, ACountAfterAReceiveIsNeverBelowTheBytesWaiting) {
  enum class Then { kAskTwice, kAwaitThePost };
  struct Case {
    const char *name;
    std::optional<By> by;
    Then then;
  };
  for (const Case c : {Case{"not registered", std::nullopt, Then::kAskTwice},
                       Case{"registered by the task, asked twice", By::kTask, Then::kAskTwice},
                       Case{"registered by the task, posted", By::kTask, Then::kAwaitThePost},
                       Case{"registered by another thread, asked twice", By::kOtherThread, Then::kAskTwice},
                       Case{"registered by another thread, posted", By::kOtherThread, Then::kAwaitThePost}}) {
    SCOPED_TRACE(c.name);
    Pair p = connected_pair();
    ASSERT_EQ(0, wqssopt_DEST_443_27(p.module_end, kSocketOptionNonBlocking, 1));
    static ECB ready;
    if (c.by) {
      ASSERT_TRUE(register_fresh(p.module_end, &ready, *c.by));
    }
    ASSERT_EQ(10, send(p.host_end, "0123456789", 10, 0));
    ASSERT_TRUE(delivered(p.host_end));
    wtgclr(&ready);
    EXPECT_EQ("0123", receive(p.module_end, 4));
    if (c.then == Then::kAskTwice) {
      EXPECT_EQ(6, count_of(p.module_end)) << "what the receive left";
    }
    ASSERT_EQ(5, send(p.host_end, "abcde", 5, 0));
    ASSERT_TRUE(delivered(p.host_end));
    if (c.then == Then::kAwaitThePost) {
      // The socket held bytes when it was served: its registration was armed
      // again, and the next poll posts it for all it holds.
      ASSERT_TRUE(wait_at_task_level([&] { return ready.posted != 0; }));
    }
    EXPECT_EQ(11, count_of(p.module_end));
    EXPECT_EQ("456789abcde", receive(p.module_end, 64));
    close_pair(p);
  }
}

// A receive that took everything leaves a count of nothing behind; bytes
// that come after it, before any poll, are read all the same once their
// post comes (or, unregistered, as soon as they are asked for).
TEST_F(Zynpor, BytesArrivingAfterAReceiveThatTookAllAreStillRead) {
  for (const std::optional<By> by : {std::optional<By>{}, std::optional<By>{By::kTask},
                                     std::optional<By>{By::kOtherThread}}) {
    SCOPED_TRACE(by ? by_name(*by) : "not registered");
    Pair p = connected_pair();
    ASSERT_EQ(0, wqssopt_DEST_443_27(p.module_end, kSocketOptionNonBlocking, 1));
    static ECB ready;
    if (by) {
      ASSERT_TRUE(register_fresh(p.module_end, &ready, *by));
    }
    ASSERT_EQ(3, send(p.host_end, "abc", 3, 0));
    ASSERT_TRUE(delivered(p.host_end));
    EXPECT_EQ("abc", receive(p.module_end, 64));
    ASSERT_EQ(2, send(p.host_end, "de", 2, 0));
    ASSERT_TRUE(delivered(p.host_end));
    const int64_t first = count_of(p.module_end);
    if (!by) {
      EXPECT_EQ(2, first) << "nothing posts an unregistered socket: the host is asked";
    } else {
      EXPECT_TRUE(first == 0 || first == 2) << first;
    }
    std::string got(8, '\0');
    int64_t length = 8;
    int32_t rc = wqsrecv_DEST_443_23(p.module_end, got.data(), &length);
    if (rc == RC_SOCKET_WOULD_BLOCK && by) {
      ASSERT_TRUE(wait_at_task_level([&] { return ready.posted != 0; })) << "the bytes are posted";
      length = 8;
      rc = wqsrecv_DEST_443_23(p.module_end, got.data(), &length);
    }
    EXPECT_EQ(0, rc);
    got.resize(static_cast<size_t>(length));
    EXPECT_EQ("de", got);
    close_pair(p);
  }
}

// An ECB that asks for nothing but its post (no external-post flag, as the
// remote link's gate is) is posted for its socket's bytes whoever
// registered it.
TEST_F(Zynpor, AnEcbWithoutFlagsIsPostedWhoeverRegisteredIt) {
  for (const By by : {By::kTask, By::kOtherThread}) {
    SCOPED_TRACE(by_name(by));
    Pair p = connected_pair();
    static ECB ready;
    ready = ECB{};
    ASSERT_EQ(0, register_by(by, p.module_end, &ready));
    ASSERT_EQ(2, send(p.host_end, "ab", 2, 0));
    ASSERT_TRUE(wait_at_task_level([&] { return ready.posted != 0; }));
    EXPECT_EQ("ab", receive(p.module_end));
    close_pair(p);
  }
}

std::set<WqsHandle> ready_list() {
  int64_t count = 0;
  WqsHandle *list = nullptr;
  EXPECT_EQ(0, wqsgmsk_DEST_443_14(&count, &list));
  std::set<WqsHandle> ready(list, list + count);
  wqsfmsk_DEST_443_11(list);
  return ready;
}

// The ready list names every registered socket readable now: one posted
// and not served since, one whose bytes came after the last poll (not
// posted yet), one whose peer hung up; not one served empty since its
// post, nor one whose registration ended.
TEST_F(Zynpor, TheReadyListNamesEveryRegisteredSocketReadableNow) {
  for (const By by : {By::kTask, By::kOtherThread}) {
    SCOPED_TRACE(by_name(by));
    Pair a = connected_pair(), b = connected_pair(), c = connected_pair();
    static ECB ready_a, ready_b, ready_c;
    ASSERT_TRUE(register_fresh(a.module_end, &ready_a, by));
    ASSERT_TRUE(register_fresh(b.module_end, &ready_b, by));
    ASSERT_TRUE(register_fresh(c.module_end, &ready_c, by));
    ASSERT_EQ(1, send(a.host_end, "a", 1, 0));
    ASSERT_TRUE(wait_at_task_level([&] { return ready_a.posted != 0; }));
    ASSERT_EQ(1, send(b.host_end, "b", 1, 0));
    ASSERT_TRUE(delivered(b.host_end));
    if (by == By::kTask) {
      // The poll that posted a looked at b too: what came since is left to
      // the descriptor wait's next poll, which posts it.
      EXPECT_EQ(std::set<WqsHandle>{a.module_end}, ready_list()) << "looked at since it was armed";
      EXPECT_EQ(0, ready_b.posted);
      vt_get_fd_io(0);
      EXPECT_NE(0, ready_b.posted) << "the next poll posts it";
    }
    EXPECT_EQ((std::set<WqsHandle>{a.module_end, b.module_end}), ready_list()) << "posted, and come since";
    EXPECT_EQ("a", receive(a.module_end));
    EXPECT_EQ(std::set<WqsHandle>{b.module_end}, ready_list()) << "served empty";
    EXPECT_EQ("b", receive(b.module_end));
    shutdown(c.host_end, SHUT_WR);
    ASSERT_TRUE(wait_at_task_level([&] { return ready_c.posted != 0; }));
    EXPECT_EQ(std::set<WqsHandle>{c.module_end}, ready_list()) << "hung up";
    ASSERT_EQ(0, wqsureg_DEST_443_29(c.module_end));
    EXPECT_EQ(std::set<WqsHandle>{}, ready_list()) << "its registration ended";
    for (const Pair &p : {a, b, c}) close_pair(p);
  }
}

// A look right after a registration (a zero-time select) sees a socket
// whose bytes came before it: no poll has looked at it yet.
TEST_F(Zynpor, ASocketReadableWhenRegisteredIsListedAtOnce) {
  for (const By by : {By::kTask, By::kOtherThread}) {
    SCOPED_TRACE(by_name(by));
    Pair p = connected_pair(), q = connected_pair();
    static ECB ready_p, ready_q;
    ASSERT_TRUE(register_fresh(q.module_end, &ready_q, by));
    vt_get_fd_io(0);  // q has been looked at, p not yet registered
    ASSERT_EQ(1, send(p.host_end, "p", 1, 0));
    ASSERT_TRUE(delivered(p.host_end));
    ASSERT_TRUE(register_fresh(p.module_end, &ready_p, by));
    EXPECT_EQ(std::set<WqsHandle>{p.module_end}, ready_list());
    // Registered again after its service and a poll that found nothing,
    // it is polled again at once.
    EXPECT_EQ("p", receive(p.module_end));
    vt_get_fd_io(0);
    ASSERT_EQ(1, send(p.host_end, "r", 1, 0));
    ASSERT_TRUE(delivered(p.host_end));
    ASSERT_TRUE(register_fresh(p.module_end, &ready_p, by));
    EXPECT_EQ(std::set<WqsHandle>{p.module_end}, ready_list());
    EXPECT_EQ("r", receive(p.module_end));
    for (const Pair &x : {p, q}) close_pair(x);
  }
}

// A registration belongs to its socket, not to the task that made it: it
// is still posted after that task ended, until wqsureg ends it.
struct Registrar {
  WqsHandle socket = 0;
  ECB *ready = nullptr;
  int32_t rc = -1;
};
Registrar registrar;
int32_t register_and_end(int32_t, void **) {
  registrar.rc = register_fresh(registrar.socket, registrar.ready) ? 0 : 1;
  return 0;
}

TEST_F(Zynpor, ARegistrationOutlivesTheTaskThatMadeIt) {
  Pair p = connected_pair();
  static ECB ready;
  static ECB ended;
  ended = ECB{};
  registrar = Registrar{p.module_end, &ready, -1};
  TCB *task = nullptr;
  ASSERT_EQ(0, vtcrtsk(wtselfo(), "REGISTER", register_and_end, 5, 0, &task));
  task->end_ecb = &ended;  // read when it first runs
  ASSERT_TRUE(zyntest::wait_for(&ended, 20000)) << "the task ended";
  EXPECT_EQ(0, registrar.rc);
  ASSERT_EQ(1, send(p.host_end, "a", 1, 0));
  ASSERT_TRUE(wait_at_task_level([&] { return ready.posted != 0; }));
  EXPECT_EQ("a", receive(p.module_end));
  wtgclr(&ready);
  EXPECT_EQ(0, wqsureg_DEST_443_29(p.module_end));
  ASSERT_EQ(1, send(p.host_end, "b", 1, 0));
  await_a_later_post();
  EXPECT_EQ(0, ready.posted) << "ended by wqsureg";
  close_pair(p);
}

// The module's own refusals, each from a fresh fixture.
TEST_F(Zynpor, ErrorsAsATable) {
  zyntest::ScopedEnv env(zyntest::ScopedEnv::Vars{{"ZYNPOR_RECEIVE_LIMIT", "200"}});
  Pair p = connected_pair();
  int32_t free_port = 0;
  int probe = loopback_listener(&free_port);
  close(probe);  // nothing listens there now
  WqsHandle closed = 0;
  ASSERT_EQ(0, wqssock_DEST_443_26(kSocketKindStream, 0, 0, nullptr, &closed));
  ASSERT_EQ(0, wqsclos_DEST_443_4(closed));
  WqsHandle reused = 0;  // the row the closed handle named, in use again
  ASSERT_EQ(0, wqssock_DEST_443_26(kSocketKindStream, 0, 0, nullptr, &reused));
  int local = 0;
  char buffer[16];
  int64_t length = sizeof buffer;
  int64_t negative = -1;
  WqsHandle out = 0;
  const struct Case {
    const char *what;
    std::function<int32_t()> call;
    int32_t expected;
  } cases[] = {
      {"send on handle 0", [&] { return wqssend_DEST_443_25(0, "x", 1, 0); }, RC_SOCKET_BAD_HANDLE},
      {"receive on a pointer that is not a handle",
       [&] { return wqsrecv_DEST_443_23(reinterpret_cast<WqsHandle>(&local), buffer, &length); },
       RC_SOCKET_BAD_HANDLE},
      {"a handle near 2^64", [&] { return wqsclos_DEST_443_4(static_cast<WqsHandle>(~0ull)); }, RC_SOCKET_BAD_HANDLE},
      {"the handle of a closed socket", [&] { return wqssend_DEST_443_25(closed, "x", 1, 0); }, RC_SOCKET_BAD_HANDLE},
      {"closing it again", [&] { return wqsclos_DEST_443_4(closed); }, RC_SOCKET_BAD_HANDLE},
      {"registering on it", [&] { ECB e{}; return wqsrsoc_DEST_443_24(closed, &e); }, RC_SOCKET_BAD_HANDLE},
      {"its port", [&] { int32_t port; return wqsgtpt_DEST_443_18(closed, &port); }, RC_SOCKET_BAD_HANDLE},
      {"binding it", [&] { return wqsbind_DEST_443_3(closed, 0, 0, 0, 0) < 0 ? -1 : 0; }, -1},
      {"a negative send length", [&] { return wqssend_DEST_443_25(p.module_end, "x", -1, 0); }, RC_SOCKET_BAD_ARGUMENT},
      {"a negative receive length",
       [&] { return wqsrecv_DEST_443_23(p.module_end, buffer, &negative); }, RC_SOCKET_BAD_ARGUMENT},
      {"a datagram kind", [&] { return wqssock_DEST_443_26(2, 0, 0, nullptr, &out); }, RC_SOCKET_BAD_ARGUMENT},
      {"a port past 65535", [&] { return wqsbind_DEST_443_3(reused, 0, 0, 70000, 0) < 0 ? -1 : 0; }, -1},
      {"listening on a closed handle", [&] { return wqslist_DEST_443_22(closed, 5) < 0 ? -1 : 0; }, -1},
      {"accept with nothing pending", [&] { return wqsacpt_DEST_443_2(p.listener, nullptr, &out); },
       RC_SOCKET_WOULD_BLOCK},
      {"accept on a connection", [&] { return wqsacpt_DEST_443_2(p.module_end, nullptr, &out); },
       RC_SOCKET_HOST_ERROR},
      {"connect where nothing listens",
       [&] { return wqsconn_DEST_443_5(reused, "127.0.0.1", 9, 0, 0, free_port); }, RC_SOCKET_HOST_ERROR},
      {"connect to port 0", [&] { return wqsconn_DEST_443_5(reused, "127.0.0.1", 9, 0, 0, 0); }, RC_SOCKET_BAD_ARGUMENT},
      {"connect to a name, not an address",
       [&] { return wqsconn_DEST_443_5(reused, "localhost", 9, 0, 0, free_port); }, RC_SOCKET_BAD_ARGUMENT},
      {"connect to an address text past 15 bytes",
       [&] { return wqsconn_DEST_443_5(reused, "127.000.000.0001", 16, 0, 0, free_port); }, RC_SOCKET_BAD_ARGUMENT},
      {"an option it does not know",
       [&] { return wqssopt_DEST_443_27(reused, 0x00400000, 1); }, RC_SOCKET_BAD_ARGUMENT},
      {"a buffer size of 0", [&] { return wqssopt_DEST_443_27(reused, kSocketOptionSendBuffer, 0); },
       RC_SOCKET_BAD_ARGUMENT},
      {"a negative linger", [&] { return wqssopt_DEST_443_27(reused, kSocketOptionLinger, -1); },
       RC_SOCKET_BAD_ARGUMENT},
      {"a negative bound on unacknowledged bytes",
       [&] { return wqssopt_DEST_443_27(reused, kSocketOptionUnacknowledged, -1); }, RC_SOCKET_BAD_ARGUMENT},
      {"a value the option does not take",
       [&] { return wqssopt_DEST_443_27(reused, kSocketOptionTrustedPeersOnly, 2); }, RC_SOCKET_BAD_ARGUMENT},
      {"an option of a closed handle",
       [&] { return wqssopt_DEST_443_27(closed, kSocketOptionTrustedPeersOnly, 1); }, RC_SOCKET_BAD_HANDLE},
      {"a silent peer", [&] { length = sizeof buffer; return wqsrecv_DEST_443_23(p.module_end, buffer, &length); },
       RC_SOCKET_TIMED_OUT},
      {"a closed peer",
       [&] {
         close(p.host_end);
         length = sizeof buffer;
         return wqsrecv_DEST_443_23(p.module_end, buffer, &length);
       },
       RC_SOCKET_PEER_CLOSED},
  };
  for (const Case &c : cases) EXPECT_EQ(c.expected, c.call()) << c.what;
  EXPECT_EQ(0, length) << "a failed receive counts nothing";
  EXPECT_EQ(0, out) << "no handle comes out of a refusal";
  EXPECT_EQ(0, wqsclos_DEST_443_4(reused));
  EXPECT_EQ(0, wqsclos_DEST_443_4(p.module_end));
  EXPECT_EQ(0, wqsclos_DEST_443_4(p.listener));
}

// A listening socket that takes trusted peers only: this process's own
// user is accepted as before; a client of another user is accepted as a
// refusal that still gives the connection, for the caller to answer.
TEST_F(Zynpor, ASocketForTrustedPeersRefusesAnotherUser) {
  int32_t port = 0;
  WqsHandle listener = listening(&port);
  ASSERT_EQ(0, wqssopt_DEST_443_27(listener, kSocketOptionTrustedPeersOnly, 1));
  int own = loopback_connect(port);
  ASSERT_GE(own, 0);
  WqsHandle accepted = 0;
  ASSERT_TRUE(wait_at_task_level([&] { return wqsacpt_DEST_443_2(listener, nullptr, &accepted) == 0; }));
  EXPECT_EQ(0, wqsclos_DEST_443_4(accepted));
  close(own);

  std::string why;
  std::vector<std::string> line = zyntest::other_user_client(port, &why);
  if (line.empty()) {
    wqsclos_DEST_443_4(listener);
    GTEST_SKIP() << why;
  }
  int32_t rc = -1;
  zyntest::ProcessOptions o;
  o.emulate = false;
  o.tick = std::chrono::milliseconds(10);
  o.on_output = [&](int, const zyntest::ProcessResult &so_far) {
    if (rc != -1 || so_far.out.find("CONNECTED") == std::string::npos) return;
    accepted = 0;
    rc = wqsacpt_DEST_443_2(listener, nullptr, &accepted);
    if (accepted) {
      wqssend_DEST_443_25(accepted, "refused\n", 8, 0);
      wqsclos_DEST_443_4(accepted);
    }
  };
  zyntest::ProcessResult r = zyntest::run_program(line[0], std::vector<std::string>(line.begin() + 1, line.end()), o);
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(RC_SOCKET_PEER_REFUSED, rc);
  EXPECT_NE(0, accepted) << "the refused connection is given, to be answered";
  EXPECT_EQ("CONNECTED\nrefused\n", r.out);
  // Switched off, the socket takes every peer again.
  EXPECT_EQ(0, wqssopt_DEST_443_27(listener, kSocketOptionTrustedPeersOnly, 0));
  EXPECT_EQ(0, wqsclos_DEST_443_4(listener));
}

// A descriptor that goes away under the module is posted once as a
// failure, RC_INTERNAL whichever way watched it (what EVENTTSK makes of a
// failed external post), and its registration ends.
TEST_F(Zynpor, APollOfAClosedDescriptorPostsAFailure) {
  for (const By by : {By::kTask, By::kOtherThread}) {
    SCOPED_TRACE(by_name(by));
    int32_t port = 0;
    WqsHandle s = listening(&port);
    static ECB ready;
    ASSERT_TRUE(register_fresh(s, &ready, by));
    // The module's descriptor is the socket bound to that port.
    int fd = -1;
    for (int candidate = 3; candidate < 1024 && fd < 0; candidate++) {
      sockaddr_in a{};
      socklen_t n = sizeof a;
      if (getsockname(candidate, reinterpret_cast<sockaddr *>(&a), &n) == 0 && a.sin_family == AF_INET &&
          ntohs(a.sin_port) == port)
        fd = candidate;
    }
    ASSERT_GE(fd, 0);
    int32_t other_port = 0;
    WqsHandle other = listening(&other_port);
    const int32_t failed = block()->failed_posts;
    const int32_t posts = block()->posts;
    close(fd);
    static ECB other_ready;
    if (by == By::kOtherThread) {
      // Any change of what the thread watches makes it poll again. Nothing
      // at task level runs until it has, so that no other part of the
      // process takes the closed descriptor's number first.
      ASSERT_TRUE(register_fresh(other, &other_ready, by));
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (__atomic_load_n(&block()->posts, __ATOMIC_SEQ_CST) == posts && std::chrono::steady_clock::now() < end)
        sched_yield();
    }
    // The task manager's poll before the next choice finds it closed.
    ASSERT_TRUE(wait_at_task_level([&] { return ready.posted != 0; }));
    EXPECT_EQ(static_cast<int32_t>(RC_INTERNAL), ready.code) << "the post carries the failure";
    EXPECT_EQ(failed + 1, block()->failed_posts);
    EXPECT_EQ(0, other_ready.posted) << "the other socket is not ready";
    // The number is another file's now: the socket neither serves nor
    // closes it.
    int another[2];
    ASSERT_EQ(0, pipe2(another, O_CLOEXEC));
    ASSERT_EQ(fd, dup2(another[0], fd));
    char byte = 0;
    int64_t length = 1;
    EXPECT_EQ(RC_SOCKET_BAD_HANDLE, wqsrecv_DEST_443_23(s, &byte, &length));
    wtgclr(&ready);
    await_a_later_post(by);
    EXPECT_EQ(0, ready.posted) << "the registration ended";
    EXPECT_EQ(failed + 1, block()->failed_posts);
    EXPECT_EQ(0, wqsclos_DEST_443_4(other));
    EXPECT_EQ(0, wqsclos_DEST_443_4(s));
    EXPECT_NE(-1, fcntl(fd, F_GETFD)) << "the other file's descriptor was closed";
    close(fd);
    close(another[0]);
    close(another[1]);
  }
}

// A socket whose descriptor lies past the range the task manager's
// descriptor wait takes is watched by the readiness thread: its
// registration from a task is posted, and nothing stops.
TEST_F(Zynpor, ASocketPastTheDescriptorWaitsRangeIsStillPosted) {
  constexpr int kHigh = kFdWaitDescriptors + 100;
  rlimit limit{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
  if (limit.rlim_cur <= static_cast<rlim_t>(kHigh)) GTEST_SKIP() << "a descriptor limit below " << kHigh;
  int ends[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends));
  ASSERT_EQ(kHigh, dup2(ends[0], kHigh));
  close(ends[0]);
  WqsHandle high = 0;
  ASSERT_EQ(0, wqsmksk_DEST_443_33(kHigh, nullptr, &high));
  ECB ready{};
  ASSERT_TRUE(register_fresh(high, &ready));
  ASSERT_EQ(1, write(ends[1], "x", 1));
  EXPECT_TRUE(wait_at_task_level([&] { return ready.posted != 0; }, 20000));
  EXPECT_EQ("x", receive(high));
  EXPECT_EQ(0, wqsclos_DEST_443_4(high));
  close(ends[1]);
}

// An accept that finds no descriptor free leaves the connection waiting
// and its listener resting: not posted again and again while nothing can
// be taken, but once a socket of the module is closed, when the waiting
// connection is accepted.
TEST_F(Zynpor, AnAcceptWithoutADescriptorRestsItsListenerUntilASocketCloses) {
  if (zyntest::emulated()) GTEST_SKIP() << "the emulator needs descriptors of its own";
  int32_t port = 0;
  const WqsHandle listener = listening(&port);
  WqsHandle spare = 0;
  ASSERT_EQ(0, wqssock_DEST_443_26(kSocketKindStream, 0, 0, nullptr, &spare));
  ECB ready{};
  ASSERT_TRUE(register_fresh(listener, &ready));
  const int client = loopback_connect(port);
  ASSERT_GE(client, 0);
  ASSERT_TRUE(wait_at_task_level([&] { return ready.posted != 0; }, 20000));
  // Every descriptor number below the limit taken.
  rlimit before{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &before));
  int highest = 0;
  for (int fd = 0; fd < 4096; fd++)
    if (fcntl(fd, F_GETFD) >= 0) highest = fd;
  rlimit lowered = before;
  lowered.rlim_cur = static_cast<rlim_t>(highest + 1);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &lowered));
  std::vector<int> fillers;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
  WqsHandle accepted = 0;
  EXPECT_EQ(RC_SOCKET_HOST_ERROR, wqsacpt_DEST_443_2(listener, nullptr, &accepted));
  wtgclr(&ready);
  EXPECT_FALSE(wait_at_task_level([&] { return ready.posted != 0; }, 300)) << "posted while nothing can be taken";
  ASSERT_EQ(0, wqsclos_DEST_443_4(spare));
  EXPECT_TRUE(wait_at_task_level([&] { return ready.posted != 0; }, 20000)) << "the closed socket's descriptor";
  EXPECT_EQ(0, wqsacpt_DEST_443_2(listener, nullptr, &accepted));
  for (int fd : fillers) close(fd);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &before));
  EXPECT_EQ(0, wqsclos_DEST_443_4(accepted));
  EXPECT_EQ(0, wqsclos_DEST_443_4(listener));
  close(client);
}

// A send that must not wait takes what the socket takes now; the write
// registration is posted once the partner has read and the socket takes
// more, not before. The peer's address is the loopback address.
TEST_F(Zynpor, SendNowTakesWhatTheSocketTakesAndItsRegistrationTellsWhenItTakesMore) {
  Pair p = connected_pair();
  const std::string big(8 << 20, 'b');
  const WqsPiece whole{big.data(), static_cast<int64_t>(big.size())};
  int64_t sent = -1;
  ASSERT_EQ(0, wqssnow_DEST_443_31(p.module_end, &whole, 1, &sent));
  EXPECT_GT(sent, 0);
  ASSERT_LT(sent, static_cast<int64_t>(big.size())) << "nothing waits for a partner that reads nothing";
  const WqsPiece rest{big.data() + sent, static_cast<int64_t>(big.size()) - sent};
  int64_t more = -1;
  EXPECT_EQ(0, wqssnow_DEST_443_31(p.module_end, &rest, 1, &more));
  EXPECT_EQ(0, more);
  ECB writable{};
  writable.flags = ECB_EXTERNAL_POST;
  ASSERT_EQ(0, wqswrdy_DEST_443_32(p.module_end, &writable));
  EXPECT_FALSE(wait_at_task_level([&] { return writable.posted != 0; }, 300)) << "posted while full";
  std::string drained(1 << 16, '\0');
  int64_t read_bytes = 0;
  while (read_bytes < sent) {
    const ssize_t n = recv(p.host_end, drained.data(), drained.size(), 0);
    if (n <= 0) break;
    read_bytes += n;
  }
  EXPECT_TRUE(wait_at_task_level([&] { return writable.posted != 0; }, 20000));
  int64_t address = 0;
  EXPECT_EQ(0, wqspeer_DEST_443_7(p.module_end, &address));
  EXPECT_EQ(0x7F000001, address);
  close_pair(p);
}

// The descriptors this process has open now.

// The table grows with the sockets, as far as the process may open
// descriptors (here lowered to a thousand), and the rows come back.
TEST_F(Zynpor, TheTableGrowsToTheDescriptorLimitAndReusesRowsUnderNewHandles) {
  rlimit before{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &before));
  rlimit lowered = before;
  lowered.rlim_cur = 1000;
  if (before.rlim_max < lowered.rlim_cur) GTEST_SKIP() << "a descriptor limit below 1000";
  const int descriptors = open_descriptors();
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &lowered));
  std::vector<WqsHandle> open;
  WqsHandle h = 0;
  int32_t rc = 0;
  while ((rc = wqssock_DEST_443_26(kSocketKindStream, 0, 0, nullptr, &h)) == 0) {
    open.push_back(h);
    if (open.size() > 1000u) break;
  }
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &before));
  EXPECT_TRUE(rc == RC_SOCKET_HOST_ERROR || rc == RC_SOCKET_TABLE_FULL) << std::hex << rc;
  EXPECT_EQ(0, h);
  EXPECT_LE(open.size(), 1000u);
  EXPECT_GE(open.size() + static_cast<size_t>(descriptors) + 16, 1000u) << "as many as the limit leaves";
  EXPECT_EQ(open.size(), std::set<WqsHandle>(open.begin(), open.end()).size());
  const WqsHandle old = open[10];
  ASSERT_EQ(0, wqsclos_DEST_443_4(old));
  ASSERT_EQ(0, wqssock_DEST_443_26(kSocketKindStream, 0, 0, nullptr, &h));
  EXPECT_NE(old, h);
  EXPECT_EQ(RC_SOCKET_BAD_HANDLE, wqsclos_DEST_443_4(old));
  open[10] = h;
  for (WqsHandle each : open) EXPECT_EQ(0, wqsclos_DEST_443_4(each));
  EXPECT_EQ(descriptors, open_descriptors());

  // Four threads open and close many times over: every handle they hold is
  // theirs alone, and nothing stays open.
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&faults] {
      for (int i = 0; i < 300; i++) {
        WqsHandle mine = 0;
        if (wqssock_DEST_443_26(kSocketKindStream, 0, 0, nullptr, &mine) != 0) {
          faults++;
          continue;
        }
        int32_t port = -1;
        if (wqsgtpt_DEST_443_18(mine, &port) != 0 || port != 0) faults++;
        if (wqsclos_DEST_443_4(mine) != 0) faults++;
        if (wqsclos_DEST_443_4(mine) != RC_SOCKET_BAD_HANDLE) faults++;
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(0, faults.load());
}

// The idle routine the shutdown runs: every socket closed, the thread
// stopped; the module still serves what comes after.
TEST_F(Zynpor, TheIdleRoutineClosesEverything) {
  Pair p = connected_pair();
  ECB ready{};
  ASSERT_EQ(0, wqsrsoc_DEST_443_24(p.listener, &ready));
  EXPECT_EQ(0, wqskidle());
  EXPECT_EQ(RC_SOCKET_BAD_HANDLE, wqssend_DEST_443_25(p.module_end, "x", 1, 0));
  EXPECT_EQ(RC_SOCKET_BAD_HANDLE, wqsclos_DEST_443_4(p.listener));
  bool closed = false;
  read_until(p.host_end, "", 30000, &closed);
  EXPECT_TRUE(closed) << "the peer sees the close";
  close(p.host_end);
  EXPECT_EQ(block(), v_global_gcb_anchor->extension_block->word[5]);
  // Afterwards a registration starts the thread again.
  int32_t port = 0;
  WqsHandle s = listening(&port);
  ECB again{};
  ASSERT_EQ(0, wqsrsoc_DEST_443_24(s, &again));
  int client = loopback_connect(port);
  EXPECT_TRUE(wait_at_task_level([&] { return again.posted != 0; }));
  close(client);
  wqsclos_DEST_443_4(s);
}

// The memory reports through the socket sink reach a real socket.
TEST_F(Zynpor, PoolListAndRtmReportReachARealSocket) {
  int32_t port = 0;
  int listener = loopback_listener(&port);
  ASSERT_GE(listener, 0);
  WqsHandle s = 0;
  ASSERT_EQ(0, wqssock_DEST_443_26(kSocketKindStream, kSocketNonBlocking, 0, nullptr, &s));
  ASSERT_EQ(0, wqsconn_DEST_443_5(s, "127.0.0.1", 9, 0, 0, port));
  int host = accept(listener, nullptr, nullptr);
  ASSERT_GE(host, 0);
  EXPECT_EQ(0, vmsnapwqs(s));
  std::string pools = read_until(host, "Peak pool memory usage");
  pools += read_until(host, "\n", 2000);
  EXPECT_NE(std::string::npos, pools.find("Totals:")) << pools.substr(0, 200);
  EXPECT_EQ('\n', pools.back());
  EXPECT_EQ(1, rtmwqs_cmd("rtm DOIT", s));
  std::string report = read_until(host, "=======end file==========\n");
  EXPECT_EQ(0u, report.rfind("#1Id = 1 ", 0)) << report.substr(0, 200);
  EXPECT_NE(std::string::npos, report.find("=======end file==========\n"));
  EXPECT_EQ(1, rtmwqs_cmd("rtm ONE", s));
  EXPECT_EQ("---one---\n", read_until(host, "---one---\n"));
  // After the connection is closed the sink's sends are refused, not fatal.
  wqsclos_DEST_443_4(s);
  EXPECT_EQ(0, vmsnapwqs(s));
  close(host);
  close(listener);
}

}  // namespace
}  // namespace zynportest
