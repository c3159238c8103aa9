// Two sessions of the remote link in two processes: a server session (this
// test program run again) whose driver serves an echo application and a
// recording one, and the test's own session linked to it as a client,
// which starts conversations and sends messages over the link. The server
// prints "PORT=<port>" once it listens and serves until its standard
// input ends.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "installed_method.h"
#include "loopback_peer.h"
#include "remote_definition.h"
#include "rlink_conversations.h"
#include "session_child.h"
#include "supervisor_harness.h"
#include "tasks_queues.h"

namespace rlinktest {

constexpr char kSessionKey[] = "ZYNTEST ";
constexpr char kEchoName[] = "ECHO    ";
constexpr char kRecordName[] = "RECORD  ";
constexpr int16_t kServedParam1Limit = 100;

// An application of the driver, as the server session queues it.
struct ServedApplication {
  ServedApplication(const char *name, RlinkServeKind kind) {
    memcpy(record.key, kSessionKey, sizeof record.key);
    memcpy(record.name, name, sizeof record.name);
    record.flags = kRlinkAppStarts | kRlinkAppMessages;
    record.kind = kind;
    record.param1_limit = kServedParam1Limit;
    record.count_limit = kRlinkMinfoElements;
  }
  // Driver request 63 (queue it) or 64 (serve its queues once).
  int32_t ask(int16_t code) {
    request = RlinkDriverApplicationRequest{};
    request.code = code;
    request.application = &record;
    return vqrqst(&request);
  }
  RlinkApplicationRecord record{};
  RlinkDriverApplicationRequest request{};
};

// The server session's side, run in the child by a disabled test of the
// fixture `method` (installed as a target): listens, serves the echo and
// recording applications until standard input ends, and reports what it
// served; `recorded` (when given) sees every message the recorder kept.
inline void serve_two_applications(InstalledMethod &method, zyn::rlink::AMCB *amcb,
                                   const std::function<void(const uint8_t *, int64_t)> &recorded = nullptr) {
  ServedApplication echo(kEchoName, kRlinkServeEcho), recorder(kRecordName, kRlinkServeRecord);
  ASSERT_EQ(0, echo.ask(kRlinkDriverApplication));
  ASSERT_EQ(0, recorder.ask(kRlinkDriverApplication));
  // Each line on a line of its own, whatever the session's log printed
  // before (the log ends its lines when the next one comes).
  printf("\nPORT=%u\n", amcb->listen_port);
  fflush(stdout);
  int starts = 0, messages = 0, ends = 0, ends_told = 0;
  zyntest::wait_at_task_level(
      [&] {
        for (ServedApplication *app : {&echo, &recorder}) {
          app->ask(kRlinkDriverServe);
          starts += app->request.starts;
          messages += app->request.messages;
          ends += app->request.ends;
          if (app == &recorder && app->request.messages > 0) {
            printf("\nRECORDED %lld\n", static_cast<long long>(app->request.recorded_length));
            if (recorded) recorded(app->request.recorded, app->request.recorded_length);
            fflush(stdout);
          }
        }
        // The client learns when conversations ended here (a partner's
        // end or a lost link) without racing the end of its input.
        if (ends != ends_told) {
          ends_told = ends;
          printf("\nENDED %d\n", ends);
          fflush(stdout);
        }
        pollfd p{0, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
      },
      120000);
  printf("\nSERVED starts=%d messages=%d ends=%d\n", starts, messages, ends);
  fflush(stdout);
  // The records end with this frame: the connection block forgets them, so
  // that a link severed later tells no application.
  for (ServedApplication *app : {&echo, &recorder}) {
    app->request = RlinkDriverApplicationRequest{};
    app->request.code = kRlinkDriverApplication;
    app->request.application = &app->record;
    app->request.remove = 1;
    vqrqst(&app->request);
  }
  (void)method;
}

// Reads the serving child's lines until it told of at least `n` ended
// conversations; false when its output ended (or stalled) first.
inline bool ended_at_least(SessionChild &server, int n) {
  for (;;) {
    const std::string line = server.line_starting("ENDED ");
    if (line.empty()) return false;
    if (atoi(line.c_str() + 6) >= n) return true;
  }
}

// The client's side: a link to a server session and conversations on it.
class LinkedSessions : public InstalledMethod {
 protected:
  // Installs the client's access method and allocates a link to the
  // serving child at the port it printed, with the user and password given
  // (none when empty); the link (null when there was none to take) and the
  // allocation's code.
  zyn::rlink::QLNK *link_to(SessionChild &server, const char *user, const char *password, int32_t *code) {
    *code = RC_NOT_AVAILABLE;
    const std::string line = server.line_starting("PORT=");
    if (line.empty()) return nullptr;
    return link_at("127.0.0.1", line.substr(5), user, password, code);
  }
  // The same for a partner at `host` and `port` (a relay, say).
  zyn::rlink::QLNK *link_at(const char *host, const std::string &port, const char *user, const char *password,
                            int32_t *code) {
    *code = RC_NOT_AVAILABLE;
    if (install() != 0) return nullptr;
    host_ = host;
    port_ = port;
    user_ = counted(user);
    password_ = counted(password);
    definition_ = zyn::rlink::RemoteDefinition{host_.c_str(), static_cast<int32_t>(host_.size()), port_.c_str(),
                                               static_cast<int32_t>(port_.size()), *user ? user_.data() : nullptr,
                                               *user ? password_.data() : nullptr};
    zyn::rlink::QLNK *link = free_link();
    if (!link) return nullptr;
    link->remote_definition = &definition_;
    *code = allocate(link);
    return link;
  }
  // A conversation block from the free queue, for `target` on the link.
  zyn::rlink::QCCB *conversation(zyn::rlink::QLNK *link, const char *target) {
    TaskQueueElement *taken = nullptr;
    if (wtqrem(&amcb_->free_ccbs, &taken) != 0 || !taken) return nullptr;
    auto *ccb = reinterpret_cast<zyn::rlink::QCCB *>(reinterpret_cast<uint8_t *>(taken) - kRlinkCcbQueueOffset);
    ccb->link = link;
    ccb->owner = amcb_;
    // The message information is the application's and outlives free_ccb:
    // a block handed out again still carries its last conversation's.
    ccb->minfo.param1 = 0;
    memcpy(ccb->application_key, kSessionKey, sizeof ccb->application_key);
    memset(ccb->target, ' ', sizeof ccb->target);
    memcpy(ccb->target, target, strnlen(target, sizeof ccb->target));
    return ccb;
  }
  // One element: the message and the room for its answer.
  static void one_element(zyn::rlink::QCCB *ccb, std::string &message, std::string &answer) {
    ccb->minfo.count = 1;
    ccb->minfo.length = kRlinkMinfoFixed;
    ccb->minfo.element[0] = {message.data(), static_cast<int64_t>(message.size()), nullptr, answer.data(),
                             static_cast<int64_t>(answer.size()), nullptr};
  }
  // Sends the request in `slot` with `code` and waits for the partner's
  // answer (at most 30 seconds); the slot's code, and false in *answered
  // when nothing came.
  int32_t request(zyn::rlink::QCCB *ccb, int32_t slot, int16_t code, bool *answered) {
    ccb->request_code = code;
    ccb->posted = 0;
    const int32_t rc = amcb_->vector[slot](ccb);
    *answered = rc >= 0 && zyntest::wait_at_task_level([&] { return ccb->posted != 0; }, 30000);
    return rc;
  }
  // A conversation with `target` on the link, started with `data` and
  // accepted by the partner (the answer in `answer`); null when it was not.
  zyn::rlink::QCCB *accepted(zyn::rlink::QLNK *link, const char *target, std::string &data, std::string &answer) {
    zyn::rlink::QCCB *ccb = conversation(link, target);
    if (!ccb) return nullptr;
    one_element(ccb, data, answer);
    bool answered = false;
    if (request(ccb, kRlinkConversationStart, kRlinkStart, &answered) != 0 || !answered ||
        ccb->request_code != kRlinkAccept)
      return nullptr;
    return ccb;
  }
  std::string host_, port_;
  std::vector<uint8_t> user_, password_;
  zyn::rlink::RemoteDefinition definition_{};
};

}  // namespace rlinktest
