// The debug monitor's command lines under fuzzing: each line as a client's
// receive leaves it (at most 256 bytes, NUL-terminated, in an exact-size
// block) dispatched through the command table on the raw transport or the
// socket-services one, with the task manager's and memory manager's
// answers stood in for. Checked for every line: the row it runs is the one
// the table gives; what each handler answers has the form of its row (a
// framed listing, a port, a refusal, the help after an unknown command);
// the names a handler looks up are cut to their rooms and end before a
// blank or line end; "return" leaves a connection open only while there is
// room, "abort" ends this connection only; and no reply grows past its
// buffer. Layout: [choices] then lines, each [length][bytes].
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base_gcb.h"
#include "fuzz_buffers.h"
#include "fuzz_require.h"
#include "memory_snapshots.h"
#include "rc_tasks.h"
#include "tasks_items.h"
#include "tasks_monitor.h"
#include "tasks_packets.h"
#include "tasks_tcb.h"
#include "tasks_traceback.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

// What one dispatch did, as the stand-ins saw it.
struct Seen {
  std::string replies;
  std::string item_name;       // the name getport looked up
  std::string connection_name; // the name nameconn looked up
  std::string traceback_text;  // what tb passed on
  std::string pool_command;    // what "pool" passed on
  std::string rtm_command;
  bool abort_asked = false;
  bool port_added = false;
  int64_t connection = 0;
};
Seen seen;
bool can_hold = true;
bool port_known = false;
bool names_known = false;
int32_t ports = 0;

int32_t record_reply(int64_t connection, const char *text) {
  REQUIRE(connection == seen.connection);
  seen.replies += text;
  return 0;
}
constexpr MonitorTransport kRaw{record_reply, false};
constexpr MonitorTransport kSocketServices{record_reply, true};

int32_t record_rtm(const char *command, int64_t) {
  seen.rtm_command = command;
  return 1;
}

TaskManagerBlock task_block{};
GCB monitor_gcb{};

bool starts(const std::string &s, const char *prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }
bool ends(const std::string &s, const char *suffix) {
  const size_t n = strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// A framed listing: its header, then whatever the body holds, then its end.
void require_framed(const std::string &r, const char *header, const char *trailer) {
  REQUIRE(starts(r, header) && ends(r, trailer));
}

void require_help(const std::string &r) {
  REQUIRE(starts(r, "214- Help for ZYN Monitor\n") && ends(r, "214 End of ZYN Monitor Help\n"));
}

// The argument of a command word: no line end, and cut to `room`.
void require_argument(const std::string &name, size_t room) {
  REQUIRE(name.size() < room && name.find_first_of("\r\n") == std::string::npos);
}

void check(const char *name, const char *line, int32_t result, bool wqs) {
  const std::string &r = seen.replies;
  const std::string text(line);
  if (!strcmp(name, "help") || !strcmp(name, "\n")) {
    require_help(r);
  } else if (!strcmp(name, "whoru")) {
    REQUIRE(wqs ? r.empty() : starts(r, "200 ") && ends(r, "\n"));
  } else if (!strcmp(name, "tasks")) {
    require_framed(r, wqs ? "200- Task List\n" : "200- Task List:\n", "200 End of Task List\n");
  } else if (!strcmp(name, "tb")) {
    require_framed(r, wqs ? "200- Traceback\n" : "200- Traceback:\n", "200 End of traceback\n");
    REQUIRE(seen.traceback_text == (text.size() >= 3 ? text.substr(3) : ""));
  } else if (!strcmp(name, "runq")) {
    require_framed(r, "200- Run Queue:\n", "200 End of Run Queue\n");
  } else if (!strcmp(name, "pool x")) {
    REQUIRE(seen.pool_command == text);
  } else if (!strcmp(name, "go") || !strcmp(name, "\x04")) {
    REQUIRE(r == "200 OK\n" && result == 0);
  } else if (!strcmp(name, "abort")) {
    REQUIRE(r == "200 ZYN Aborting...\n" && seen.abort_asked && result == 0);
  } else if (!strcmp(name, "getport")) {
    if (wqs) {
      REQUIRE(r.empty() && !seen.port_added);
    } else {
      REQUIRE(ends(seen.item_name, "_port"));
      require_argument(seen.item_name, 64);
      REQUIRE(starts(r, "PORT=") && ends(r, "\n"));
    }
  } else if (!strcmp(name, "return")) {
    if (wqs || can_hold)
      REQUIRE(r == "200 OK\n" && result == -1);
    else
      REQUIRE(r == kMonitorNoRoomReply && result == 0);
  } else if (!strcmp(name, "nameconn")) {
    if (!wqs) {
      require_argument(seen.connection_name, kMonitorLineBytes + 1);
      REQUIRE(seen.connection_name.find(' ') == std::string::npos);
    }
    REQUIRE(r == "OK\n" || r == "Name Not Found\n" || r == "Connection Full\n");
  } else if (!strcmp(name, "options")) {
    REQUIRE(starts(r, "200 Opts Cmd: <") && r.size() < static_cast<size_t>(kMonitorLineBytes) + 32);
  } else if (!strcmp(name, "rtm")) {
    REQUIRE(seen.rtm_command == text);
  } else if (!strcmp(name, "task")) {
    REQUIRE(task_block.flags & TM_MONITOR_ATTENTION);
  } else if (!strcmp(name, "")) {
    REQUIRE(starts(r, "ERROR: Invalid command \""));
    const size_t help = r.find("214- Help for ZYN Monitor\n");
    REQUIRE(help != std::string::npos && help <= static_cast<size_t>(kMonitorLineBytes) + 31);
    require_help(r.substr(help));
  }
  if (strcmp(name, "return") && strcmp(name, "go") && strcmp(name, "\x04") && strcmp(name, "abort"))
    REQUIRE(result == 1);
}

// The command names in table order, as help lists them and the two rows
// without help text.
const char *const kRows[] = {"help",     "whoru",  "tasks",   "tb",      "runq",     "pools",   "pool x", "go",
                             "\x04",     "\n",     "abort",   "getport", "return",   "desc",    "nameconn",
                             "traceon",  "traceoff", "options", "vm",    "rtm",      "task",    ""};
static_assert(sizeof kRows / sizeof kRows[0] == 22);

}  // namespace

// The task and memory managers as the handlers reach them.
extern "C" {
int32_t vtglist(char *buffer, int32_t capacity) {
  REQUIRE(capacity > 0);
  snprintf(buffer, static_cast<size_t>(capacity), "MAIN\nTASK2\n");
  return 0;
}
int32_t vtdrunq(char *buffer, int32_t capacity) {
  REQUIRE(capacity > 0);
  buffer[0] = '\0';
  return 0;
}
int32_t vtgettb(const char *text, int32_t, char *buffer, int32_t length, const char *) {
  REQUIRE(length > 0);
  seen.traceback_text = text;
  buffer[0] = '\0';
  return 0;
}
int32_t vmsnap(int64_t) { return 0; }
int32_t vmsnapwqs(int64_t) { return 0; }
int32_t vmpoolinfo(const char *command, int64_t) {
  seen.pool_command = command;
  return 1;
}
int32_t vtgtitem(const char *name, void **value) {
  seen.item_name = name;
  static MonitorPort port{4242, -1, nullptr, {}};
  if (!port_known) return RC_QUEUE_NOT_FOUND;
  *value = &port;
  return 0;
}
int32_t vtaditem(const char *, void *, int32_t) { return 0; }
MonitorPort *vtadport(int32_t) {
  static MonitorPort added{4343, -1, nullptr, {}};
  seen.port_added = true;
  ++ports;
  return &added;
}
PacketConnection *vt_lookup_conn(const char *name) {
  seen.connection_name = name;
  static PacketConnection known{};
  return names_known ? &known : nullptr;
}
int32_t vt_add_connection(const char *, int32_t, int32_t) { return can_hold ? 0 : 1; }
int32_t send_msg(int32_t, const char *) { abort(); }  // every reply goes through the transport
}

namespace zyn::tasks {
int32_t monitor_port_count() { return ports; }
bool monitor_can_hold() { return can_hold; }
bool monitor_request_abort() {
  seen.abort_asked = true;
  return true;
}
const VtNeighbours &neighbours() {
  static VtNeighbours none{};
  return none;
}
PacketConnection *newest_packet_connection() { return nullptr; }
}  // namespace zyn::tasks

namespace zyn::memory {
int32_t pool_info_to(const char *command, int64_t, bool) {
  seen.pool_command = command;
  return 1;
}
}  // namespace zyn::memory

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  monitor_gcb.task_block = &task_block;
  v_global_gcb_anchor = &monitor_gcb;
  monitor_set_rtm_command(record_rtm);
  monitor_set_rtmwqs_command(record_rtm);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choices = data[0];
  const bool wqs = choices & 1;
  can_hold = choices & 2;
  port_known = choices & 4;
  names_known = choices & 8;
  ports = choices >> 4 & 7;
  for (size_t at = 1; at < size;) {
    size_t n = data[at++];
    if (n > static_cast<size_t>(kMonitorLineBytes)) n = kMonitorLineBytes;
    if (n > size - at) n = size - at;
    zynfuzz::Blocks blocks;
    char *line = blocks.zeroed(n + 1);
    memcpy(line, data + at, n);
    at += n;
    seen = Seen{};
    // No descriptor of this process: "abort" shuts its connection down.
    seen.connection = -2 - static_cast<int64_t>(at);
    task_block.flags = 0;
    const int32_t row = monitor_command_row(line);
    REQUIRE(row >= 0 && row < static_cast<int32_t>(sizeof kRows / sizeof kRows[0]));
    const int32_t result = monitor_dispatch_on(wqs ? kSocketServices : kRaw, line, seen.connection);
    check(kRows[row], line, result, wqs);
  }
  return 0;
}
