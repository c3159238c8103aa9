// The debug monitor's command table and its handlers, shared by the
// raw-socket server and the socket-services server: a reply goes through
// the transport of its connection, and the socket-services server answers
// some rows its own way. Rows are tried in order and the first whose
// compared prefix begins the line wins; the last row compares nothing and
// catches every other line. Every name or line copied into a reply is cut
// to its buffer.
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "base_gcb.h"
#include "memory_snapshots.h"
#include "rc_tasks.h"
#include "tasks_items.h"
#include "tasks_monitor.h"
#include "tasks_packets.h"
#include "tasks_traceback.h"
#include "vt_internal.h"

namespace zyn::tasks {
namespace {

using Handler = int32_t (*)(char *line, int64_t fd);

struct CommandRow {
  const char *name;
  int32_t compare_length;
  Handler handler;
  const char *help;
};

constexpr int32_t kListCapacity = 1000;
constexpr size_t kItemNameBytes = 64;  // "<name>_port" is cut to this, NUL included
// Room for a whole traceback: the walker does not bound its text.
constexpr size_t kTracebackBytes = kTracebackFrames * (kTracebackLabelBytes + 64) + 1024;

std::atomic<MonitorRtmCommand> rtm_command{nullptr};
std::atomic<MonitorRtmCommand> rtmwqs_command{nullptr};
char traceback_buffer[kTracebackBytes];

// The transport of the connection being served on this thread; null for
// the raw-socket server.
thread_local const MonitorTransport *serving = nullptr;
bool on_socket_services() { return serving && serving->socket_services; }

int32_t write_text(int64_t fd, const char *text) {
  return serving ? serving->send(fd, text) : send_msg(static_cast<int32_t>(fd), text);
}

int32_t serv_help(char *, int64_t fd);

int32_t serv_who(char *, int64_t fd) {
  if (on_socket_services()) return 1;
  char reply[32];
  snprintf(reply, sizeof reply, "200 %d\n", static_cast<int>(getpid()));
  return write_text(fd, reply) == 0 ? 1 : 0;
}

// A framed listing: header, body, trailer; 0 when any of it cannot be written.
int32_t framed(int64_t fd, const char *header, const char *body, const char *trailer) {
  if (write_text(fd, header) != 0) return 0;
  if (write_text(fd, body) != 0) return 0;
  return write_text(fd, trailer) == 0 ? 1 : 0;
}

int32_t serv_task(char *, int64_t fd) {
  static char list[kListCapacity + 2];
  list[0] = '\0';
  vtglist(list, kListCapacity);
  return framed(fd, on_socket_services() ? "200- Task List\n" : "200- Task List:\n", list, "200 End of Task List\n");
}

int32_t serv_tb(char *line, int64_t fd) {
  const char *id = strlen(line) >= 3 ? line + 3 : "";
  memset(traceback_buffer, 0, sizeof traceback_buffer);
  vtgettb(id, 0, traceback_buffer, static_cast<int32_t>(sizeof traceback_buffer), "serv_tb");
  return framed(fd, on_socket_services() ? "200- Traceback\n" : "200- Traceback:\n", traceback_buffer, "200 End of traceback\n");
}

int32_t serv_runq(char *, int64_t fd) {
  static char list[kListCapacity + 66];
  list[0] = '\0';
  vtdrunq(list, kListCapacity);
  return framed(fd, "200- Run Queue:\n", list, "200 End of Run Queue\n");
}

int32_t serv_snap(char *, int64_t fd) {
  if (on_socket_services()) {
    vmsnapwqs(fd);
    return 1;
  }
  return vmsnap(fd) == 0 ? 1 : 0;
}

int32_t serv_pool(char *line, int64_t fd) {
  return on_socket_services() ? zyn::memory::pool_info_to(line, fd, true) : vmpoolinfo(line, fd);
}

int32_t serv_go(char *, int64_t fd) {
  write_text(fd, "200 OK\n");
  return 0;
}

// The raw server watches the connections it leaves open for their peer's
// end, a bounded number of them; with no room it closes this one instead.
int32_t serv_return(char *, int64_t fd) {
  if (!on_socket_services() && !monitor_can_hold()) {
    write_text(fd, kMonitorNoRoomReply);
    return 0;
  }
  write_text(fd, "200 OK\n");
  return -1;
}

int32_t serv_abort(char *, int64_t fd) {
  write_text(fd, "200 ZYN Aborting...\n");
  // The client sees the end now; the server closes the descriptor itself
  // when this answers 0 (closed here, it would close it a second time,
  // when the number may already be another file's).
  if (!on_socket_services()) shutdown(static_cast<int>(fd), SHUT_RDWR);
  // The servers run on threads of their own, where the crash path cannot
  // run: EVENTTSK takes it, and this connection is done.
  if (monitor_request_abort()) return 0;
  if (const VtNeighbours &n = neighbours(); n.crash) n.crash();
  // Without a supervisor there is no crash path; the process still ends.
  abort();
}

// The argument after a command word and one separator, up to the line end.
void argument(const char *line, size_t skip, char *out, size_t room) {
  size_t length = strlen(line);
  const char *start = length > skip ? line + skip : line + length;
  size_t n = strcspn(start, "\r\n");
  if (n >= room) n = room - 1;
  memcpy(out, start, n);
  out[n] = '\0';
}

int32_t serv_getport(char *line, int64_t fd) {
  static const char kSuffix[] = "_port";
  char name[kItemNameBytes];
  argument(line, 8, name, sizeof name - (sizeof kSuffix - 1));
  strcat(name, kSuffix);
  if (on_socket_services()) return 1;
  void *value = nullptr;
  int32_t rc = vtgtitem(name, &value);
  MonitorPort *record = rc == 0 ? static_cast<MonitorPort *>(value) : nullptr;
  if (static_cast<uint32_t>(rc) == static_cast<uint32_t>(RC_QUEUE_NOT_FOUND) && monitor_port_count() < kMonitorPorts) {
    record = vtadport(0);
    if (record && vtaditem(name, record, 0) != 0) record = nullptr;
  }
  char reply[32];
  if (record)
    snprintf(reply, sizeof reply, "PORT=%d\n", record->port);
  else
    snprintf(reply, sizeof reply, "PORT=UNKNOWN\n");
  return write_text(fd, reply) == 0 ? 1 : 0;
}

// One line per packet connection, newest first; the last one is marked.
int32_t serv_desc(char *, int64_t fd) {
  char row[kPacketNameBytes + kPacketDescriptionBytes + 16];
  for (PacketConnection *c = newest_packet_connection(); c; c = c->next) {
    snprintf(row, sizeof row, "%s %-8s %s\n", c->next ? " " : "-", c->name, c->description);
    if (write_text(fd, row) != 0) return 0;
  }
  return 1;
}

// Attaches this connection's socket to the named packet connection. The
// name ends at a blank or the line's end (CR included, for telnet clients);
// a second word, hexadecimal, is allowed and not used.
int32_t serv_nameconn(char *line, int64_t fd) {
  // The socket-services server attaches nothing and says so.
  if (on_socket_services()) return write_text(fd, "OK\n") == 0 ? 1 : 0;
  char name[kMonitorLineBytes + 1];
  size_t length = strlen(line);
  const char *start = length > 9 ? line + 9 : line + length;
  size_t n = strcspn(start, " \r\n");
  memcpy(name, start, n);
  name[n] = '\0';
  const char *reply = "OK\n";
  if (!vt_lookup_conn(name))
    reply = "Name Not Found\n";
  else if (vt_add_connection(name, static_cast<int32_t>(fd), 0) != 0)
    reply = "Connection Full\n";  // 61 descriptors already: saying OK would leave the client waiting for nothing
  return write_text(fd, reply) == 0 ? 1 : 0;
}

int32_t serv_nothing(char *, int64_t) { return 1; }

int32_t serv_opts(char *line, int64_t fd) {
  char reply[kMonitorLineBytes + 32];
  snprintf(reply, sizeof reply, "200 Opts Cmd: <%s>\n", line);
  write_text(fd, reply);
  return 1;
}

int32_t serv_rtm(char *line, int64_t fd) {
  MonitorRtmCommand command = on_socket_services() ? rtmwqs_command.load() : rtm_command.load();
  return command ? command(line, fd) : 1;
}

int32_t task_cmd(char *, int64_t) {
  GCB *g = v_global_gcb_anchor;
  if (g && g->task_block) __atomic_fetch_or(&g->task_block->flags, TM_MONITOR_ATTENTION, __ATOMIC_SEQ_CST);
  return 1;
}

int32_t serv_ncmd(char *line, int64_t fd);

const CommandRow commands[] = {
    {"help", 4, serv_help, "List available commands"},
    {"whoru", 5, serv_who, "Print current pid"},
    {"tasks", 5, serv_task, "List current tasks"},
    {"tb", 2, serv_tb, "traceback a task "},
    {"runq", 4, serv_runq, "List current run queue"},
    {"pools", 5, serv_snap, "List current pools"},
    {"pool x", 4, serv_pool, "Info about pool x"},
    {"go", 2, serv_go, "Disconnect from ZYN and let it go"},
    {"\x04", 1, serv_go, nullptr},
    {"\n", 1, serv_help, nullptr},
    {"abort", 5, serv_abort, "Abort ZYN"},
    {"getport", 7, serv_getport, "Get a named ZYN port"},
    {"return", 6, serv_return, "Return from handler without closing connection"},
    {"desc", 4, serv_desc, "Get description of connections"},
    {"nameconn", 8, serv_nameconn, "Name the connection"},
    {"traceon", 7, serv_nothing, "Create trace socket (enable tracing) "},
    {"traceoff", 8, serv_nothing, "Destroy trace socket (disable tracing)"},
    {"options", 7, serv_opts, "Set options for ZYN connection"},
    {"vm", 2, serv_nothing, "Process VM commands. \"vm help\" for more info"},
    {"rtm", 3, serv_rtm, "Process RTM commands. "},
    {"task", 4, task_cmd, "Process Task commands. "},
    {"", 0, serv_ncmd, nullptr},
};
static_assert(sizeof commands / sizeof commands[0] == 22);

int32_t serv_help(char *, int64_t fd) {
  if (write_text(fd, "214- Help for ZYN Monitor\nValid commands:\n") != 0) return 0;
  char row[128];
  for (const CommandRow &c : commands) {
    if (!c.help) continue;
    snprintf(row, sizeof row, "    %-10.10s%s\n", c.name, c.help);
    write_text(fd, row);
  }
  write_text(fd, "214 End of ZYN Monitor Help\n");
  return 1;
}

int32_t serv_ncmd(char *line, int64_t fd) {
  char reply[kMonitorLineBytes + 32];
  snprintf(reply, sizeof reply, "ERROR: Invalid command \"%s\"\n\n", line);
  if (write_text(fd, reply) != 0) return 0;
  return serv_help(line, fd);
}

}  // namespace

int32_t monitor_command_row(const char *line) {
  int32_t row = 0;
  for (const CommandRow &c : commands) {
    if (strncmp(line, c.name, static_cast<size_t>(c.compare_length)) == 0) return row;
    row++;
  }
  return row - 1;
}

// The two servers serve on threads of their own; the handlers share their
// listing and traceback buffers, so one command runs at a time.
pthread_mutex_t dispatch_lock = PTHREAD_MUTEX_INITIALIZER;

int32_t monitor_dispatch(char *line, int64_t fd) {
  pthread_mutex_lock(&dispatch_lock);
  int32_t result = commands[monitor_command_row(line)].handler(line, fd);
  pthread_mutex_unlock(&dispatch_lock);
  return result;
}

int32_t monitor_dispatch_on(const MonitorTransport &transport, char *line, int64_t connection) {
  const MonitorTransport *outer = serving;
  serving = &transport;
  int32_t result = monitor_dispatch(line, connection);
  serving = outer;
  return result;
}

void monitor_set_rtm_command(MonitorRtmCommand command) { rtm_command.store(command); }
void monitor_set_rtmwqs_command(MonitorRtmCommand command) { rtmwqs_command.store(command); }

}  // namespace zyn::tasks
