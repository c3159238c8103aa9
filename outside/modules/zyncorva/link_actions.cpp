// ZYNCORVA's actions that link two sessions through the remote link's
// access method `zynrlnk`, installed by the communications manager's driver
// (the ZYNRIK stand-in) as a main image would have it installed:
//
//   linkserve=<port>  listens on <port> of this host ("NOTE: ZYNCORVA serves
//                     ECHO on port <port>.") and serves the application
//                     ECHO, which answers a conversation's start and each
//                     message with their own data, until one conversation
//                     has ended (at most 10 minutes): "NOTE: ZYNCORVA
//                     served <s> conversations and <m> messages.";
//   link=<host>:<port>  links to the session serving there, starts a
//                     conversation with ECHO, sends one message and ends
//                     the conversation: "NOTE: ZYNCORVA linked to
//                     <host>:<port>.", "NOTE: ZYNCORVA sent "<text>" and
//                     got "<answer>"." and "NOTE: ZYNCORVA ended the
//                     conversation.".
#include "link_actions.h"

#include "action_lines.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "boot_communications.h"
#include "comms_standin.h"
#include "rc_common.h"
#include "rlink_access_method.h"
#include "rlink_conversations.h"
#include "tasks_queues.h"
#include "tasks_services.h"

namespace zyn::zyncorva {
namespace {

using Log = ActionLog;

constexpr char kKey[] = "ZYNCORVA";
constexpr char kEcho[] = "ECHO    ";
constexpr int kServeSeconds = 600;
constexpr int kAnswerMilliseconds = 30000;
constexpr char kMessage[] = "hello from the other session";

template <typename T>
T &at(void *block, size_t offset) {
  return *reinterpret_cast<T *>(static_cast<uint8_t *>(block) + offset);
}

int64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits as a task (other tasks run meanwhile) until `done` or the limit.
template <typename Done>
bool wait_until(Done done, int64_t limit_ms) {
  const int64_t end = now_ms() + limit_ms;
  while (!done()) {
    if (now_ms() > end) return false;
    wttimer(10, 0, nullptr);
  }
  return true;
}

// The access method installed through the manager's driver, and its end.
class Method {
 public:
  // `service`: the port text a target session listens on (empty: none).
  Method(const std::string &service, Log log) {
    StandinCommsRequest open{};
    if (const int32_t rc = vqrqst(&open)) {
      action_failed(log, "could not open the communications manager", rc);
      return;
    }
    opened_ = true;
    StandinRlinkRequest r = driver(kRlinkDriverInstall);
    memset(r.service, ' ', sizeof r.service);
    memcpy(r.service, service.data(), service.size() < sizeof r.service ? service.size() : sizeof r.service);
    const int32_t rc = vqrqst(&r);
    if (rc != 0 || !r.amcb) {
      action_failed(log, "could not install the remote link", rc);
      return;
    }
    amcb_ = r.amcb;
  }
  ~Method() {
    if (amcb_) call(kRlinkTerminate);
    if (!opened_) return;
    StandinRlinkRequest unload = driver(kRlinkDriverUnload);
    vqrqst(&unload);
    StandinCommsRequest close{};
    close.code = kCommsCloseCode;
    vqrqst(&close);
  }
  Method(const Method &) = delete;
  Method &operator=(const Method &) = delete;

  void *amcb() const { return amcb_; }
  int32_t call(int32_t slot) {
    StandinRlinkRequest r = driver(kRlinkDriverCall);
    r.slot = slot;
    const int32_t rc = vqrqst(&r);
    if (slot == kRlinkTerminate) amcb_ = nullptr;
    return rc;
  }
  RlinkOperation operation(int32_t slot) const {
    return at<RlinkOperation>(amcb_, kAmcbVectorOffset + sizeof(RlinkOperation) * static_cast<size_t>(slot));
  }
  // An element taken from one of the AMCB's free queues, or null.
  TaskQueueElement *take(size_t queue) const {
    TaskQueueElement *taken = nullptr;
    if (wtqrem(&at<TaskQueue>(amcb_, queue), &taken) != 0) return nullptr;
    return taken;
  }

 private:
  static StandinRlinkRequest driver(int16_t code) {
    StandinRlinkRequest r{};
    r.header.code = code;
    r.owner_task = reinterpret_cast<void *>(1);
    return r;
  }
  bool opened_ = false;
  void *amcb_ = nullptr;
};

int32_t ask(RlinkDriverApplicationRequest &request, RlinkApplicationRecord &record, int16_t code, int32_t remove) {
  request = RlinkDriverApplicationRequest{};
  request.code = code;
  request.application = &record;
  request.remove = remove;
  return vqrqst(&request);
}

void serve(const std::string &port, Log log) {
  Method method(port, log);
  if (!method.amcb()) return;
  if (const int32_t rc = method.call(kRlinkTargetStart)) {
    action_failed(log, "could not listen on port " + port, rc);
    return;
  }
  RlinkApplicationRecord echo{};
  memcpy(echo.key, kKey, sizeof echo.key);
  memcpy(echo.name, kEcho, sizeof echo.name);
  echo.flags = kRlinkAppStarts | kRlinkAppMessages;
  echo.kind = kRlinkServeEcho;
  echo.param1_limit = 100;
  echo.count_limit = kRlinkMinfoElements;
  RlinkDriverApplicationRequest request{};
  if (const int32_t rc = ask(request, echo, kRlinkDriverApplication, 0)) {
    action_failed(log, "could not serve ECHO", rc);
    return;
  }
  action_line(log, "NOTE: ZYNCORVA serves ECHO on port " +
                std::to_string(at<uint32_t>(method.amcb(), kAmcbListenPortOffset)) + ".");
  int starts = 0, messages = 0, ends = 0;
  wait_until(
      [&] {
        ask(request, echo, kRlinkDriverServe, 0);
        starts += request.starts;
        messages += request.messages;
        ends += request.ends;
        return ends > 0;
      },
      int64_t{kServeSeconds} * 1000);
  ask(request, echo, kRlinkDriverApplication, 1);
  action_line(log, "NOTE: ZYNCORVA served " + std::to_string(starts) + " conversations and " + std::to_string(messages) +
                " messages.");
}

// Sends the request in `slot` and waits for the partner's answer: the
// answer's request code, or -1 when none came.
int32_t exchange(const Method &method, void *ccb, int32_t slot, int16_t code, void *data, int64_t length,
                 void *answer, int64_t room) {
  auto &minfo = at<RlinkMessageInfo>(ccb, kRlinkCcbMinfoOffset);
  minfo.count = 1;
  minfo.length = kRlinkMinfoFixed;
  minfo.element[0] = {data, length, nullptr, answer, room, nullptr};
  at<int16_t>(ccb, kRlinkCcbRequestCodeOffset) = code;
  at<uint8_t>(ccb, kRlinkCcbPostedOffset) = 0;
  if (method.operation(slot)(ccb) < 0) return -1;
  if (!wait_until([&] { return at<uint8_t>(ccb, kRlinkCcbPostedOffset) != 0; }, kAnswerMilliseconds)) return -1;
  return at<int16_t>(ccb, kRlinkCcbRequestCodeOffset);
}

void link(const std::string &partner, Log log) {
  const size_t colon = partner.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == partner.size()) {
    action_failed(log, "wants link=<host>:<port>");
    return;
  }
  const std::string host = partner.substr(0, colon), port = partner.substr(colon + 1);
  Method method("", log);
  if (!method.amcb()) return;
  void *qlnk = method.take(kAmcbFreeLinksOffset);
  if (!qlnk) {
    action_failed(log, "found no free link");
    return;
  }
  // No user or password: the partner takes the link as the session's own.
  RlinkRemoteDefinition definition{host.c_str(), static_cast<int32_t>(host.size()), port.c_str(),
                                   static_cast<int32_t>(port.size()), nullptr, nullptr};
  at<void *>(qlnk, kQlnkOwnerOffset) = method.amcb();
  at<void *>(qlnk, kQlnkRemoteDefinitionOffset) = &definition;
  if (const int32_t rc = method.operation(kRlinkLinkAllocate)(qlnk)) {
    action_failed(log, "could not link to " + partner, rc);
    return;
  }
  action_line(log, "NOTE: ZYNCORVA linked to " + partner + ".");
  TaskQueueElement *taken = method.take(kAmcbFreeCcbsOffset);
  if (!taken) {
    action_failed(log, "found no free conversation block");
    return;
  }
  void *ccb = reinterpret_cast<uint8_t *>(taken) - kRlinkCcbQueueOffset;
  at<void *>(ccb, kRlinkCcbLinkOffset) = qlnk;
  at<void *>(ccb, kRlinkCcbOwnerOffset) = method.amcb();
  at<RlinkMessageInfo>(ccb, kRlinkCcbMinfoOffset).param1 = 0;
  memcpy(&at<char>(ccb, kRlinkCcbKeyOffset), kKey, 8);
  memcpy(&at<char>(ccb, kRlinkCcbTargetOffset), kEcho, 8);
  char start[] = "start", started[16] = {};
  if (exchange(method, ccb, kRlinkConversationStart, kRlinkStart, start, 5, started, sizeof started) !=
      kRlinkAccept) {
    action_failed(log, "could not start a conversation with ECHO at " + partner,
                  static_cast<int32_t>(at<uint32_t>(ccb, kRlinkCcbReturnCodeOffset)));
    return;
  }
  char message[sizeof kMessage], answer[64] = {};
  memcpy(message, kMessage, sizeof kMessage);
  if (exchange(method, ccb, kRlinkMessageSend, kRlinkSend, message, sizeof message - 1, answer, sizeof answer - 1) !=
      kRlinkReply) {
    action_failed(log, "got no reply to its message from " + partner);
    return;
  }
  action_line(log, "NOTE: ZYNCORVA sent \"" + std::string(message) + "\" and got \"" + std::string(answer) + "\".");
  at<int16_t>(ccb, kRlinkCcbRequestCodeOffset) = kRlinkEnd;
  if (method.operation(kRlinkConversationEnd)(ccb) == 0) action_line(log, "NOTE: ZYNCORVA ended the conversation.");
}

}  // namespace

bool run_link_action(const char *what, void (*log)(const char *format, ...)) {
  if (strncmp(what, "linkserve=", 10) == 0) {
    serve(what + 10, log);
    return true;
  }
  if (strncmp(what, "link=", 5) == 0) {
    link(what + 5, log);
    return true;
  }
  return false;
}

}  // namespace zyn::zyncorva
