// The debug monitor's raw-socket server: a developer connects to a running
// zyn with a line client on one of at most ten listening ports and lists
// tasks, run queues, pools and tracebacks. The listening sockets raise
// SIGPOLL; the handler only wakes the monitor's own thread, which accepts
// and serves the connections so that no task and no supervisor thread waits
// on a client.
#pragma once
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include "tasks_ecb.h"

// One listening port, in the order its fields are read by modules.
struct MonitorPort {
  int32_t port;        // the TCP port actually bound
  int32_t fd;          // listening descriptor; -1 for a socket-services port
  void *wqs_socket;    // socket-services socket; null for a raw port
  ECB ready;           // readiness ECB of a socket-services port
};
static_assert(offsetof(MonitorPort, fd) == 4 && offsetof(MonitorPort, wqs_socket) == 8 &&
              offsetof(MonitorPort, ready) == 16);

namespace zyn::tasks {
constexpr int32_t kMonitorPorts = 10;
constexpr int32_t kMonitorLineBytes = 256;       // one receive: one command line
constexpr int32_t kMonitorPortBase = 0x4000;     // or'ed into the user id without SERVER_PORT
// Raw connections "return" leaves open at once (one more is refused), and
// socket-services ones (one more closes the oldest of them).
constexpr int32_t kMonitorHeld = 32;
constexpr int32_t kMonitorWqsHeld = 16;
// The running monitor's ports, in the order they were added.
int32_t monitor_port_count();
MonitorPort *monitor_port_at(int32_t index);
// Appends a port record (raw: the descriptor; socket services: fd -1 and the
// socket); null when ten exist.
MonitorPort *monitor_list_port(int32_t port, int32_t fd, void *wqs_socket);
// Takes back the record monitor_list_port gave last, for a port whose
// opening failed after it was listed; false (record left listed) when
// another was added since.
bool monitor_unlist_port(MonitorPort *record);
// The address every listening port binds: 127.0.0.1 unless the
// environment variable SERVER_ADDRESS names another IPv4 address.
in_addr monitor_bind_address();
// The greeting line of a new connection.
void monitor_greeting(char *out, size_t room);
// Closes the socket-services ports and ends the thread serving their
// connections (htservt).
void monitor_wqs_end();
// "abort" on a server's thread: EVENTTSK takes the crash path at its next
// pass (vt_check_wqs). False when there is no EVENTTSK to take it.
bool monitor_request_abort();
// Accepted socket-services connections waiting for the server's thread.
int32_t monitor_wqs_waiting();
// Command dispatch shared by the transports: the handler's result code
// (> 0 next line, 0 close, < 0 leave the connection open).
int32_t monitor_dispatch(char *line, int64_t fd);
// The row of the command table a line selects.
int32_t monitor_command_row(const char *line);
// The transport a connection is served by: the writer of its replies, and
// whether it is the socket-services transport, whose replies differ.
struct MonitorTransport {
  int32_t (*send)(int64_t connection, const char *text);  // 0 when all was written
  bool socket_services;
};
// monitor_dispatch for a connection of that transport.
int32_t monitor_dispatch_on(const MonitorTransport &transport, char *line, int64_t connection);
// The rtm report command lives above the task manager; the supervisor
// registers it, one for descriptors and one for socket-services
// connections. Without it "rtm" answers nothing.
using MonitorRtmCommand = int32_t (*)(const char *command, int64_t descriptor);
void monitor_set_rtm_command(MonitorRtmCommand command);
void monitor_set_rtmwqs_command(MonitorRtmCommand command);
// True while the monitor thread runs (from the first port to htservt).
bool monitor_thread_running();
// Idle limit of a connection waiting for its next line, in milliseconds.
void monitor_set_idle_limit(int32_t milliseconds);
// Limit of a whole connection's time, in milliseconds (five minutes): once
// it has passed the connection is answered kMonitorTimeUpReply and closed,
// so that one client cannot keep the others waiting.
void monitor_set_connection_limit(int32_t milliseconds);
int32_t monitor_connection_limit();
// How long a raw port rests after its accept failed for want of
// descriptors or memory (one second), and how many such failures there
// were.
void monitor_set_accept_rest(int32_t milliseconds);
int64_t monitor_accept_failures();
// Raw connections "return" left open, and whether one more may be left.
int32_t monitor_held_connections();
bool monitor_can_hold();
// Forgets every port after htservt, for test fixtures that start the task
// manager again in the same process (a process's ports never come back).
void reset_monitor_ports();
// Replies of both servers to a connection they will not serve: a peer
// that runs as another user (or whose user cannot be found), a
// connection whose time is up, a "return" with no room to leave the
// connection open.
inline constexpr char kMonitorRefusedReply[] = "530 Refused: the peer does not run as this process's user\n";
inline constexpr char kMonitorTimeUpReply[] = "421 Connection time limit reached\n";
inline constexpr char kMonitorNoRoomReply[] = "421 Too many connections left open\n";
}  // namespace zyn::tasks

extern "C" {
int32_t htserv(void);
int32_t htservt(void);
MonitorPort *vtadport(int32_t port);
void vvtsigio(int signal);
int32_t server_connect(int32_t *port);
int32_t set_async(int32_t fd, int32_t on);
int32_t make_connection(MonitorPort *port);
int32_t receive_msg(int32_t fd, char *buffer, void *reb);
int32_t send_msg(int32_t fd, const char *text);
void ht_block_server(void);
void ht_unblock_server(void);
int32_t htwritesock(int64_t descriptor_word, const void *data, int64_t length);

// The socket-services server. Connection and socket handles are those of
// destination 443 (socket_services.h).
int32_t htwqs(void);
MonitorPort *vtadwqs(int32_t port);
int32_t vt_check_wqs(void);
void vvtwqsio(MonitorPort *port);
void *vtwqscon(int32_t *port);
int32_t make_wqsconn(MonitorPort *port, int64_t *connection);
int32_t receive_wqs(int64_t connection, char *buffer);
int32_t send_wqs(int64_t connection, const char *text);
}
