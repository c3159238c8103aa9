// Bytes a frame header's receive takes ahead of what it asked for: frames
// that arrive together, straddle the end of what one receive holds, or
// outrun the send/receive task's passes are all served without more bytes
// arriving; the readiness look and the exact reads see held bytes; closing
// a connection that holds some forgets them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "send_receive_fixture.h"
#include "session_services.h"

namespace rlinkreadaheadtest {

using namespace zyn::rlink;
using rlinksendrcvtest::frame;
using rlinksendrcvtest::send_all;
using rlinksendrcvtest::task_read;
using zyntest::wait_at_task_level;

namespace {

std::string ping() { return frame(kFramePing, 0, 0); }

std::string pings(int n) {
  std::string all;
  for (int i = 0; i < n; i++) all += ping();
  return all;
}

// A request no conversation takes (a description of no elements): read
// whole, and its `data` bytes dropped.
std::string dropped(uint32_t data) {
  return frame(12, 48, data).replace(14, 2, std::string(2, '\0')) + std::string(48, '\0') + std::string(data, 'd');
}

// A security token on a link without a cipher: read and dropped.
std::string token(uint32_t data) { return frame(kFrameSecureData, 0, data) + std::string(data, 't'); }

class ReadAhead : public rlinksendrcvtest::SendReceiveFixture {
 protected:
  // Sends each piece, then reads the pings that must come back for it
  // before the next piece goes: nothing else arrives in between.
  void expect_served(const char *what, const std::vector<std::pair<std::string, int>> &steps) {
    QLNK *link = nullptr;
    const int fd = greeted(port_, &link);
    ASSERT_NE(nullptr, link) << what;
    for (size_t i = 0; i < steps.size(); i++) {
      send_all(fd, steps[i].first);
      const std::string want = pings(steps[i].second);
      EXPECT_EQ(want, task_read(fd, want.size())) << what << ", piece " << i;
    }
    close(fd);
    EXPECT_TRUE(wait_at_task_level([&] { return link->queue.owner == &amcb->free_links; }, 20000)) << what;
    EXPECT_EQ(0, amcb->held_elements) << what;
  }
  void SetUp() override {
    SendReceiveFixture::SetUp();
    port_ = serve();
  }
  int port_ = 0;
};

TEST_F(ReadAhead, FramesHeldTogetherAreServedWithoutNewBytes) {
  const int64_t room = kReadAheadRoom;
  // Requests placed so that what follows them crosses the end of the
  // first receive: the next header, the next description, the next data.
  const std::string header_across = dropped(static_cast<uint32_t>(room - 48 - 48 - 20)) + ping();
  const std::string minfo_across = dropped(static_cast<uint32_t>(room - 166)) + dropped(16) + ping();
  const std::string data_across = dropped(static_cast<uint32_t>(room - 206)) + dropped(40) + ping();
  const std::string split = dropped(16);
  const struct Case {
    const char *what;
    std::vector<std::pair<std::string, int>> steps;
  } cases[] = {
      {"two pings in one segment", {{pings(2), 2}}},
      {"a ping behind a dropped request", {{dropped(16) + ping(), 1}}},
      {"a ping behind four dropped requests", {{dropped(1) + dropped(2) + dropped(3) + dropped(4) + ping(), 1}}},
      {"a header across the first receive's end", {{header_across, 1}}},
      {"a description across the first receive's end", {{minfo_across, 1}}},
      {"data across the first receive's end", {{data_across, 1}}},
      {"a token behind a ping, and a ping behind it", {{ping() + token(100) + ping(), 2}}},
      {"a request larger than what is held, then a ping", {{dropped(static_cast<uint32_t>(4 * room)) + ping(), 1}}},
      {"a header held in part, its rest later",
       {{ping() + split.substr(0, 20), 1}, {split.substr(20) + ping(), 1}}},
      {"a description held in part, its rest later",
       {{ping() + split.substr(0, 60), 1}, {split.substr(60) + ping(), 1}}},
      {"data held in part, its rest later", {{ping() + split.substr(0, 100), 1}, {split.substr(100) + ping(), 1}}},
  };
  for (const Case &c : cases) expect_served(c.what, c.steps);
}

TEST_F(ReadAhead, FramesBeyondTheTasksPassesAreServedWithoutNewBytes) {
  // More frames than one service of the element takes, placed so that the
  // last ones are held (the socket drained) when the service stops: 512 or
  // 4096 bytes read ahead leave some held here.
  const struct Case {
    uint32_t lead;
    int pings;
  } cases[] = {{50, 40}, {50, 70}, {1, 40}, {100, 40}};
  for (const Case &c : cases) {
    const std::string what = "a token of " + std::to_string(c.lead) + " and " + std::to_string(c.pings) + " pings";
    expect_served(what.c_str(), {{token(c.lead) + pings(c.pings), c.pings}});
  }
}

TEST_F(ReadAhead, ASeverOrAHangUpBehindHeldBytesEndsTheLink) {
  const struct Case {
    const char *what;
    std::string bytes;
    bool hang_up;
  } cases[] = {
      {"a sever frame behind a request", dropped(16) + frame(kFrameSever, 0, 0), false},
      {"a sever frame with a ping held behind it", frame(kFrameSever, 0, 0) + ping(), false},
      {"a hang-up with a ping half held", dropped(16) + ping().substr(0, 20), true},
      {"a hang-up with a request half held", ping() + dropped(300).substr(0, 120), true},
  };
  for (const Case &c : cases) {
    QLNK *link = nullptr;
    const int fd = greeted(port_, &link);
    ASSERT_NE(nullptr, link) << c.what;
    send_all(fd, c.bytes);
    if (c.hang_up) shutdown(fd, SHUT_WR);
    bool closed = false;
    task_read(fd, 4096, &closed);
    EXPECT_TRUE(closed) << c.what;
    EXPECT_TRUE(wait_at_task_level([&] { return link->queue.owner == &amcb->free_links; }, 20000)) << c.what;
    EXPECT_EQ(0, amcb->held_elements) << c.what;
    close(fd);
  }
  // The task serves the next connection.
  expect_served("after the ended links", {{ping() + ping(), 2}});
}

// An element of the test's own task (the send/receive task does not read
// it), armed for a frame header as the task arms it.
class HeldElement : public rlinksendrcvtest::SendReceiveFixture {
 protected:
  void SetUp() override {
    SendReceiveFixture::SetUp();
    int port = 0;
    listener_ = zyntest::loopback_listener(&port);
    ASSERT_GE(listener_, 0);
    link_ = rlinksendrcvtest::client_link(amcb.get(), port);
    ASSERT_NE(nullptr, link_);
    peer_ = accept(listener_, nullptr, nullptr);
    ASSERT_GE(peer_, 0);
    e_ = link_->element;
    e_->link = link_;
    e_->hello_kind = 0;
    e_->registered = 1;
  }
  void TearDown() override {
    if (e_->open) vqtzclo(e_);
    if (peer_ >= 0) close(peer_);
    if (listener_ >= 0) close(listener_);
    SendReceiveFixture::TearDown();
  }
  // One receive of a frame header: the bytes it gave.
  std::string header_receive() {
    e_->state = kReceiveHeader;
    e_->receive_pointer = e_->header;
    e_->receive_count = kFrameHeaderBytes;
    int32_t got = 0;
    EXPECT_EQ(0, vqtzrd(e_, &got));
    return std::string(reinterpret_cast<char *>(e_->header), static_cast<size_t>(got));
  }
  static Deadline soon() { return std::chrono::steady_clock::now() + std::chrono::seconds(5); }
  int listener_ = -1, peer_ = -1;
  QLNK *link_ = nullptr;
  SocketElement *e_ = nullptr;
};

TEST_F(HeldElement, ExactReadsAndTheReadinessLookTakeHeldBytesFirst) {
  const std::string second = frame(kFramePing, 0, 0, 0x11223344), third = frame(kFramePing, 0, 0, 0x55667788);
  send_all(peer_, ping() + second + third.substr(0, 20));
  ASSERT_EQ(ping(), header_receive());
  ASSERT_EQ(68, held_bytes(e_)) << "the rest of the segment is held";
  EXPECT_EQ(1, amcb->held_elements);
  // Nothing waits on the socket: the held bytes alone make it readable.
  int32_t ready = 0;
  EXPECT_EQ(0, vqtzsel(e_, e_->socket, 0, &ready));
  EXPECT_EQ(1, ready);
  std::string into(48, '\0');
  auto *bytes = reinterpret_cast<uint8_t *>(into.data());
  ASSERT_EQ(0, read_exact_by(e_, bytes, 48, soon()));
  EXPECT_EQ(second, into);
  // 20 bytes held, the rest from the socket once it comes.
  send_all(peer_, third.substr(20));
  ASSERT_EQ(0, read_exact_by(e_, bytes, 48, soon()));
  EXPECT_EQ(third, into);
  EXPECT_EQ(0, held_bytes(e_));
  EXPECT_EQ(0, amcb->held_elements);
}

TEST_F(HeldElement, OnlyAGreetedLinksHeaderReceiveReadsAhead) {
  const struct Case {
    const char *what;
    int32_t state;
    int32_t hello_kind;
    int32_t registered;
  } cases[] = {
      {"in the hello", kReceiveHeader, 3, 1},
      {"not served by the task", kReceiveHeader, 0, 0},
      {"reading a description", kReceiveMinfo, 0, 1},
  };
  for (const Case &c : cases) {
    send_all(peer_, ping() + ping());
    e_->state = c.state;
    e_->hello_kind = c.hello_kind;
    e_->registered = c.registered;
    e_->receive_pointer = e_->header;
    e_->receive_count = kFrameHeaderBytes;
    int32_t got = 0;
    EXPECT_EQ(0, vqtzrd(e_, &got)) << c.what;
    EXPECT_EQ(48, got) << c.what;
    EXPECT_EQ(0, held_bytes(e_)) << c.what;
    ASSERT_EQ(ping(), header_receive()) << c.what << ": the second frame is still on the socket";
  }
}

TEST_F(HeldElement, ClosingForgetsHeldBytes) {
  send_all(peer_, ping() + ping());
  ASSERT_EQ(ping(), header_receive());
  ASSERT_EQ(48, held_bytes(e_));
  ASSERT_EQ(1, amcb->held_elements);
  vqtzclo(e_);
  EXPECT_EQ(0, held_bytes(e_));
  EXPECT_EQ(0, amcb->held_elements);
  // Handed out again, the element starts empty.
  SocketElement *again = nullptr;
  ASSERT_EQ(0, vqtzgtc(amcb.get(), &again));
  EXPECT_EQ(0, held_bytes(again));
}

}  // namespace
}  // namespace rlinkreadaheadtest
