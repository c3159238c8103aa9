// The send/receive task's test fixture: an access method whose task
// listens on a port of the system's choosing, connections taken past their
// greeting, and helpers that read at task level and build frame headers.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "access_method.h"
#include "amcb_fixture.h"
#include "base_gcb.h"
#include "hello_record.h"
#include "loopback_peer.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "send_receive.h"
#include "socket_layer.h"
#include "supervisor_harness.h"
#include "tasks_services.h"

namespace rlinksendrcvtest {

using namespace zyn::rlink;
using zyntest::loopback_connect;
using zyntest::wait_at_task_level;

inline std::string frame(uint16_t type, uint32_t minfo, uint32_t data, uint32_t magic = kFrameMagic) {
  uint8_t h[kFrameHeaderBytes];
  for (int i = 0; i < kFrameHeaderBytes; i++) h[i] = static_cast<uint8_t>(0x40 + i);
  put_be32(h, magic);
  put_be32(h + 4, minfo);
  put_be32(h + 8, data);
  h[12] = static_cast<uint8_t>(type >> 8);
  h[13] = static_cast<uint8_t>(type);
  return std::string(reinterpret_cast<char *>(h), sizeof h);
}

// The bytes of a hexadecimal text (as the Python partners print them).
inline std::string from_hex(const std::string &hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

inline void send_all(int fd, const std::string &bytes) {
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)) << strerror(errno);
}

// Reads at task level (the other tasks run meanwhile) until `count` bytes
// arrived, the peer closed (*closed) or 20 seconds passed.
inline std::string task_read(int fd, size_t count, bool *closed = nullptr) {
  std::string data;
  if (closed) *closed = false;
  wait_at_task_level(
      [&] {
        char chunk[512];
        for (;;) {
          const size_t room = count - data.size() < sizeof chunk ? count - data.size() : sizeof chunk;
          if (room == 0) return true;
          const ssize_t n = recv(fd, chunk, room, MSG_DONTWAIT);
          if (n > 0) {
            data.append(chunk, static_cast<size_t>(n));
            continue;
          }
          if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            if (closed) *closed = true;
            return true;
          }
          return false;
        }
      },
      20000);
  return data;
}

// A line of the peer's output, read while the supervisor's tasks run.
inline std::string task_line(int fd) {
  std::string line;
  wait_at_task_level(
      [&] {
        pollfd p{fd, POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 0) > 0) {
          if (read(fd, &c, 1) != 1 || c == '\n') return true;
          line += c;
        }
        return false;
      },
      30000);
  return line;
}

inline void expect_echo(int fd, const std::string &ping, const char *when = "") {
  send_all(fd, ping);
  EXPECT_EQ(ping, task_read(fd, ping.size())) << when;
}

// An access method for the task: the control block registered under "TCP",
// its queues and three free links, in the running pool.
class SendReceiveFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    AMCB *a = amcb.get();
    a->pool = v_global_gcb_anchor->running_pool;
    memcpy(a->service, "        ", 8);
    ASSERT_EQ(0, wtqcret(&a->free_links, "FLNK", 0));
    ASSERT_EQ(0, wtqcret(&a->active_links, "ALNK", 0));
    ASSERT_EQ(0, linkexp(a));
  }
  void TearDown() override {
    AMCB *a = amcb.get();
    sever_all(a);
    stop_listen(a, 1);
    close_sockets(a);
    set_recovery_wait(nullptr);
    MemoryPool *pool = static_cast<MemoryPool *>(a->pool);
    for (int64_t i = 0; a->elements && i < a->element_slots; i++)
      if (a->elements[i]) vmfree_handler(pool, a->elements[i], sizeof(SocketElement), 0);
    if (a->elements) vmfree_handler(pool, a->elements, static_cast<uint64_t>(a->element_slots) * sizeof(void *), 0);
  }
  // Listens on a port of the system's choice through the task; the port.
  int serve() {
    int32_t port = 1;
    WqsHandle s = -1;
    EXPECT_EQ(0, vqtzsok(amcb.get(), &s, &port, nullptr));
    EXPECT_EQ(0, addbit(amcb.get(), &amcb->main_listen, nullptr));
    EXPECT_EQ(0, start_listen(amcb.get()));
    return port;
  }
  int elements_in(int32_t state) {
    int n = 0;
    for (int64_t i = 0; amcb->elements && i < amcb->element_slots; i++)
      if (amcb->elements[i] && amcb->elements[i]->open && amcb->elements[i]->state == state) n++;
    return n;
  }
  // A connection the task accepted, taken past its greeting by the test:
  // the link is active and its element between frames.
  int greeted(int port, QLNK **link_out = nullptr) {
    const int before = elements_in(kReceiveHello);
    const int fd = loopback_connect(port);
    EXPECT_GE(fd, 0);
    QLNK *link = past_greeting(before);
    if (link_out) *link_out = link;
    return fd;
  }
  // Waits for the task to accept a connection (more elements awaiting their
  // hello than `before`) and takes it past its greeting; its link.
  QLNK *past_greeting(int before) {
    EXPECT_TRUE(wait_at_task_level([&] { return elements_in(kReceiveHello) > before; }, 20000));
    for (int64_t i = 0; i < amcb->element_slots; i++) {
      SocketElement *e = amcb->elements[i];
      if (!e || !e->open || e->state != kReceiveHello || !e->link || e->link->queue.owner) continue;
      vmfree_handler(static_cast<MemoryPool *>(amcb->pool), e->hello_buffer, kHelloBytes, 0);
      e->hello_buffer = nullptr;
      e->hello_length = 0;
      e->hello_kind = 0;
      e->state = kReceiveBetween;
      wtqadd(&amcb->active_links, &e->link->queue);
      return e->link;
    }
    return nullptr;
  }
  void expect_ping_echoed(int fd, const char *when) { expect_echo(fd, frame(kFramePing, 0, 0), when); }
  rlinktest::RegisteredAmcb amcb;
};

// A free link of the access method (three more made when none is left),
// owned by it, with its conversation queue made.
inline QLNK *link_with_conversations(AMCB *amcb) {
  TaskQueueElement *taken = nullptr;
  if (wtqrem(&amcb->free_links, &taken) != 0 || !taken) {
    taken = nullptr;
    if (linkexp(amcb) != 0 || wtqrem(&amcb->free_links, &taken) != 0 || !taken) return nullptr;
  }
  auto *l = reinterpret_cast<QLNK *>(taken);
  l->owner = amcb;
  if (wtqcret(&l->conversations, "ACCB", 0) != 0) return nullptr;
  return l;
}

// A link of the test's own task connected to a server at the port.
inline QLNK *client_link(AMCB *amcb, int port) {
  TaskQueueElement *taken = nullptr;
  if (wtqrem(&amcb->free_links, &taken) != 0 || !taken) return nullptr;
  auto *link = reinterpret_cast<QLNK *>(taken);
  link->owner = amcb;
  link->peer = {2, 4, {127, 0, 0, 1}};
  link->one_shot_port = port;
  SocketElement *e = nullptr;
  if (vqtzgtc(amcb, &e) != 0 || vqtzcon(amcb, link, "", e) != 0) return nullptr;
  e->owner = amcb;
  link->element = e;
  return link;
}

inline std::string prepared_hello(const char *credentials) {
  LinkHello h;
  blank_hello(&h);
  memcpy(h.credentials, credentials, strlen(credentials));
  std::string wire(kHelloBytes, '\0');
  put_hello(h, reinterpret_cast<uint8_t *>(wire.data()));
  return wire;
}

}  // namespace rlinksendrcvtest
