// ZYNCORVA's actions that link two sessions through the remote link's
// access method `zynrlnk`, installed by the communications manager's driver
// (the ZYNRIK stand-in) as a main image would have it installed:
//
//   linkserve=<port>[:<seconds>]
//                     listens on <port> of this host ("NOTE: ZYNCORVA serves
//                     ECHO on port <port>.") and serves the application
//                     ECHO, which answers a conversation's start and each
//                     message with their own data, until one conversation
//                     has ended, the supervisor asks the main image to end
//                     (SIGTERM, SIGHUP) or the seconds given have passed:
//                     "NOTE: ZYNCORVA served <s> conversations and <m>
//                     messages.". It waits for its application's requests
//                     and for the end as a task, without looking in between;
//   link=<host>:<port>  links to the session serving there, starts a
//                     conversation with ECHO, sends one message and ends
//                     the conversation: "NOTE: ZYNCORVA linked to
//                     <host>:<port>.", "NOTE: ZYNCORVA sent "<text>" and
//                     got "<answer>"." and "NOTE: ZYNCORVA ended the
//                     conversation.".
// A failure is one line "ERROR: ZYNCORVA could not listen on port <port>
// (<code>)" ("a port of the host's choice" for port 0) or "... could not
// link to <host>:<port> (<code>)", followed by what the code leaves unsaid
// (reason_of).
#include "link_actions.h"

#include "action_lines.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "boot_communications.h"
#include "comms_standin.h"
#include "options_services.h"
#include "kernel_queue.h"
#include "rc_common.h"
#include "rc_comms.h"
#include "rc_sockets.h"
#include "rlink_access_method.h"
#include "rlink_conversations.h"
#include "tasks_queues.h"
#include "tasks_services.h"

namespace zyn::zyncorva {
namespace {

using Log = ActionLog;

constexpr char kKey[] = "ZYNCORVA";
constexpr char kEcho[] = "ECHO    ";
constexpr int kAnswerMilliseconds = 30000;
constexpr int kTimerPostsEcb = 2;  // wttimer's kind of a task timer that posts an ECB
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

// What the code of a failed start or link leaves unsaid: a cipher's own
// text (left as the code's second substitution value: the file at fault
// and why), or what a socket services' code means. Substitution values
// are cleared before the call (forget_reasons), so no earlier one shows.
void forget_reasons() { wrmksub(0); }

std::string reason_of(int32_t rc) {
  if (rc == RC_SOCKET_ADDRESS_IN_USE) return ": address already in use";
  if (rc != RC_RLINK_NO_NAME) return "";
  const char *text = nullptr;
  int32_t length = 0;
  if (wrgtsub(nullptr, 1, &text, &length) != 0 || !text || length <= 0) return "";
  return ": " + std::string(text, static_cast<size_t>(length));
}

// A failed listen or link: the reason the link module left for it where it
// left one, else the text of its code.
void link_failed(Log log, const std::string &what, int32_t rc) {
  const std::string reason = reason_of(rc);
  if (reason.empty()) return action_failed(log, what, rc);
  action_failed(log, what + " (" + hex_code(rc) + ")" + reason);
}

// The port a serving session was asked for, as its messages name it.
std::string port_named(const std::string &port) {
  return port == "0" ? "a port of the host's choice" : "port " + port;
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

// Why serving ended.
enum class ServeEnd { conversation, request, time };

// Serves the application's queues each time its gate is posted, until a
// conversation has ended, the supervisor's shutdown request comes or
// `seconds` (0: no limit) pass.
ServeEnd serve_until_end(RlinkDriverApplicationRequest &request, RlinkApplicationRecord &echo, int64_t seconds,
                         int *starts, int *messages) {
  static ECB shutdown;  // the queue's watch may post it after this serving
  wtgclr(&shutdown);
  const bool watched = watch_for_shutdown_request(&shutdown);
  ECB timer{};
  const bool timed = seconds > 0 && wttimer(seconds * 1000, kTimerPostsEcb, &timer) == 0;
  int ends = 0;
  ServeEnd end = ServeEnd::conversation;
  for (;;) {
    wtgclr(&echo.gate);
    ask(request, echo, kRlinkDriverServe, 0);
    *starts += request.starts;
    *messages += request.messages;
    ends += request.ends;
    if (ends > 0) break;
    if (watched && shutdown.posted && take_shutdown_request()) {
      end = ServeEnd::request;
      break;
    }
    if (timed && timer.posted) {
      end = ServeEnd::time;
      break;
    }
    if (watched && shutdown.posted) {
      // Another message: the watch goes on.
      wtgclr(&shutdown);
      watch_for_shutdown_request(&shutdown);
    }
    ECB *events[3] = {&echo.gate, &shutdown, &timer};
    int32_t index = -1;
    wtgwait(&index, 1, timed ? 3 : 2, events);
  }
  if (timed && !timer.posted) wttimer(0, kTimerPostsEcb, nullptr);  // cancels the task's timer
  return end;
}

void serve(const std::string &what, Log log) {
  // <port>[:<seconds>]
  const size_t colon = what.find(':');
  const std::string port = what.substr(0, colon);
  int64_t seconds = 0;
  if (colon != std::string::npos) {
    const std::string limit = what.substr(colon + 1);
    char *end = nullptr;
    seconds = strtoll(limit.c_str(), &end, 10);
    if (limit.empty() || *end != '\0' || seconds <= 0 || seconds > 86400 * 366) {
      action_line(log, "ERROR: ZYNCORVA wants linkserve=<port> or linkserve=<port>:<seconds>.");
      return;
    }
  }
  Method method(port, log);
  if (!method.amcb()) return;
  forget_reasons();
  if (const int32_t rc = method.call(kRlinkTargetStart)) {
    link_failed(log, "could not listen on " + port_named(port), rc);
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
  int starts = 0, messages = 0;
  const ServeEnd end = serve_until_end(request, echo, seconds, &starts, &messages);
  ask(request, echo, kRlinkDriverApplication, 1);
  if (end == ServeEnd::request) action_line(log, "NOTE: ZYNCORVA stops serving: the session is asked to end.");
  if (end == ServeEnd::time)
    action_line(log, "NOTE: ZYNCORVA stops serving after " + std::to_string(seconds) + " seconds.");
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
  // The client's side starts as the communications manager starts it: the
  // break routine an attention reaches while the link is made.
  if (const int32_t rc = method.call(kRlinkSourceStart)) {
    action_failed(log, "could not start linking", rc);
    return;
  }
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
  forget_reasons();
  if (const int32_t rc = method.operation(kRlinkLinkAllocate)(qlnk)) {
    link_failed(log, "could not link to " + partner, rc);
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
