// The stand-in socket services' table of open sockets. A handle carries a
// tag, the row and the row's generation, so a handle that was never the
// module's, or that names a closed socket, is refused without reading
// anything it points to. A row in use by a call is pinned: a close from
// another thread shuts the socket down at once (waking that call) and
// releases the descriptor when the last user lets go.
//
// A registration's readiness reaches its ECB one of two ways. Registered
// by a task (the one that runs), the socket is watched by the task
// manager's own descriptor wait (task_readiness.cpp): the dispatcher's poll
// before every choice, and IDLETASK's blocking poll, hand it to the row's
// watch routine, which posts in that task. Registered from any other
// thread (or a split task), it is watched by the module's readiness
// thread (readiness.cpp), which posts through the external post. Both
// decide under the table's lock by the same state: `armed`, so a socket
// is posted once per service whichever way saw it first.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "socket_services.h"
#include "tasks_services.h"

namespace zyn::zynpor {

// The table grows a chunk of rows at a time, never moving a row, up to the
// process's descriptor limit (read when it grows) and at most kMostRows.
constexpr int32_t kChunkBits = 8;
constexpr int32_t kRowsPerChunk = 1 << kChunkBits;
constexpr int32_t kMostRows = 1 << 20;

struct SocketRow {
  int32_t fd;                 // host descriptor; -1 when the row is free
  uint32_t generation;        // raised by every close
  int32_t users;              // calls now working on the descriptor
  bool closing;               // closed while pinned: release the descriptor last
  bool listening;
  bool pipe;                  // a pipe's descriptor (wqsmkfd): read and write, not recv and send
  bool nonblocking;           // kSocketOptionNonBlocking: receive never waits
  bool trusted_peers_only;    // wqssopt kSocketOptionTrustedPeersOnly: accept checks the peer's user
  bool armed;                 // registered and not yet posted since the last service
  uint32_t services;          // raised by every accept, receive and registration
  bool drained;               // the last count found nothing, and nothing was received or reported since
  int32_t left_by_receive;    // what the last receive left waiting, until a post or a count; -1 unknown
  bool watched;               // in the readiness thread's epoll set
  bool in_fd_wait;            // `watch` is registered with the task manager's descriptor wait
  uint64_t looked_from;       // the descriptor wait's pass count at the last registration or arming
  bool gone;                  // the descriptor went away under the module: its number is not the row's
  ECB *ecb;                   // registered readiness ECB, or null
  ExternalPostRecord poster;  // the task manager's external post, for the readiness thread
  FdWatch watch;              // what the descriptor wait is given for this row
  int32_t index;              // the row's own number
  bool resting;               // a listener whose accept found no descriptor free: not armed until one is
  ECB *write_ecb;             // wqswrdy's ECB, posted once the socket takes bytes; null: none
  ExternalPostRecord write_poster;
};

// The rows, in chunks that stay where they are once made: a row's
// address holds while the table grows.
class RowPool {
 public:
  SocketRow &operator[](int32_t row) { return chunks_[row >> kChunkBits][row & (kRowsPerChunk - 1)]; }
  // Rows made so far; every row below is valid (under the lock).
  int32_t made() const { return made_; }
  // A chunk more, within the descriptor limit; false when none can be had
  // (under the lock).
  bool grow();

 private:
  SocketRow *chunks_[kMostRows / kRowsPerChunk] = {};
  int32_t made_ = 0;
};

// Every row and the table's lock; the readiness thread reads them under it.
extern pthread_mutex_t table_lock;
extern RowPool rows;

// A new row for the descriptor; its handle, or 0 when no row can be had
// (the table has as many rows as the process may have descriptors).
WqsHandle open_row(int fd, bool pipe = false);
// A listener whose accept found no descriptor free: it is not armed again
// until a socket of the module is closed (under the lock).
void rest_listener(int32_t row);
// The rows with a registration now, an upper bound of what a ready list
// holds (under the lock).
int32_t registered_rows();
// The handles of registered rows that are posted, or readable now or ended,
// at most `room`; the caller holds no lock. A row in the descriptor wait
// that a poll of it has looked at since it was armed is left to that wait:
// a readiness since is posted by its next poll, which lists it then.
int32_t ready_rows(WqsHandle *handles, int32_t room);
// Pins the handle's row; -1 for a handle that names no open socket.
int32_t pin(WqsHandle handle);
void unpin(int32_t row);
// Closes the handle's socket; false when it names no open socket.
bool close_row(WqsHandle handle);
// Closes every open socket; the number closed.
int32_t close_all_rows();
// Lets go of a closed row's descriptor once no call works on it and the
// descriptor wait holds no registration of it (under the lock).
void release_if_unused(SocketRow &r);
// The open sockets; the caller holds the table's lock.
int32_t open_rows();

// Takes the task manager's external post once, for rows whose
// registration passes to the readiness thread (without the lock).
void learn_external_post();
// The readiness thread: started when a socket is first watched by it,
// stopped by stop_readiness. The callers below stop_readiness hold the
// table's lock.
void stop_readiness();
// Arms the row's one-shot watch when its registration is armed, starting
// the thread when needed; false when the host refuses (its descriptor went
// away).
bool watch(int32_t row);
// Takes the row out of the watched set, before its descriptor is closed.
void unwatch(SocketRow &r);
// The readiness thread stops watching the row's reads (they end, or the
// descriptor wait takes them over) and goes on watching its writes.
void unwatch_reads(SocketRow &r);
// Watches the row for what is armed now, its write registration among
// it, starting the thread when needed (under the lock); false when the
// host refuses.
bool rewatch(int32_t row);
// The external post for a registration's ECB, made from any thread.
ExternalPostRecord external_post_for(ECB *ecb);
// Wakes the thread when an armed registration's descriptor went away, for
// it to post the failure (the kernel ends such a watch silently).
void wake_if_descriptors_gone();
// Wakes the thread; with or without the lock.
void wake_readiness();
// Counts shown in the socket-services block.
void count_post(bool failed);

// The descriptor-wait way (task_readiness.cpp). True when the caller is the
// task that runs now, which alone may change the descriptor wait's table.
bool at_task_level();
// The descriptor wait's count of finished polls (0 before the task manager).
uint64_t descriptor_passes();
// Arms the row's readiness again after a service or a registration (under
// the lock): through the descriptor wait at task level, else through the
// readiness thread; false when the host refuses (its descriptor went away).
bool arm(int32_t row);
// Ends the row's descriptor-wait registration where the caller may; a
// registration left behind by another thread posts nothing (its row is
// not armed) and ends at the next poll that sees the socket ready.
void unwatch_tasks(SocketRow &r);

}  // namespace zyn::zynpor
