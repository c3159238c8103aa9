// The output of host tasks read while their children run. A pipe holds only
// so much: a child that writes more than that blocks until someone reads,
// and its end (which the output copy waits for) would never come. One
// supervisor task, HOSTOUT, made at the first host task with output, reads
// every such pipe into memory as the descriptor waits of the task manager
// report it readable; the child's end then copies what was read, and what
// the pipe still holds, into the log as one piece, as before.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base_gcb.h"
#include "children_internal.h"
#include "tasks_services.h"

struct OutputSpool {
  int32_t fd;        // read end of the child's output pipe (non-blocking)
  int32_t ended;     // end of file or a read error seen
  int32_t released;  // let go of while HOSTOUT was reading it: HOSTOUT frees it
  uint32_t pass;     // HOSTOUT's last pass over it
  char *data;        // what was read so far
  uint64_t length;
  uint64_t room;
  uint64_t lost;     // bytes read and dropped (no storage, or past kKeptMost)
  OutputSpool *next;
};

namespace zyn::children {

namespace {

constexpr int32_t kReadable = 0x1;
// The descriptor waits take descriptors below this only (a larger one stops
// the process); a pipe above it is read at the child's end, as before.
constexpr int32_t kWaitableDescriptors = 4096;
// When no record for a descriptor wait can be had, the next pass comes after
// this many milliseconds instead of at once.
constexpr int64_t kRetryMilliseconds = 100;
constexpr int32_t kReaderPriority = 3;
constexpr int32_t kTimerPosts = 2;  // wttimer mode: post the ECB when it expires
constexpr uint64_t kFirstRoom = 16384;
constexpr uint64_t kLeastRead = 4096;
// Read from one pipe in one go at most, so that one chatty child cannot
// keep the others (and the tasks of the same priority) waiting.
constexpr uint64_t kMostPerPass = uint64_t{1} << 20;
// What one task's copy keeps at most; what comes after it is read (so that
// the child goes on) and dropped, and the copy says how much.
constexpr uint64_t kKeptMost = uint64_t{16} << 20;
constexpr int32_t kNoOutput = 164, kOutputBegins = 165, kOutputEnds = 166;
constexpr size_t kChunk = OutputLines::kPieceBytes;

// Touched only by supervisor tasks, one at a time.
OutputSpool *spools = nullptr;
TCB *reader = nullptr;
// Every pipe HOSTOUT waits for is registered with this one event, which
// also wakes it for a new spool; it lives as long as the process.
ECB wake;
OutputSpool *being_read = nullptr;
uint32_t passes = 0;

void unlink(OutputSpool *s) {
  for (OutputSpool **at = &spools; *at; at = &(*at)->next)
    if (*at == s) {
      *at = s->next;
      return;
    }
}

// Closes the pipe (after its wait is dropped, so that the task manager never
// polls a number the system may give to another descriptor) and frees all.
void free_spool(OutputSpool *s) {
  if (s->fd >= 0) {
    vtfdclr(s->fd);
    close(s->fd);
  }
  free_block(s->data);
  free_block(s);
}

// A spool HOSTOUT is reading (it can only be while taking storage let other
// tasks run) is freed by HOSTOUT when its read returns.
void let_go(OutputSpool *s) {
  if (s == being_read)
    s->released = 1;
  else
    free_spool(s);
}

// Room for at least kLeastRead more bytes; false when storage fails or the
// copy holds all it may keep.
bool make_room(OutputSpool *s) {
  if (s->room - s->length >= kLeastRead) return true;
  if (s->room >= kKeptMost) return false;
  uint64_t room = s->room < kFirstRoom ? kFirstRoom : s->room * 2;
  if (room > kKeptMost) room = kKeptMost;
  auto *data = static_cast<char *>(alloc_block(lasting_pool(), room));
  if (!data) return false;
  if (s->length) memcpy(data, s->data, s->length);
  free_block(s->data);
  s->data = data;
  s->room = room;
  return true;
}

// Reads what the pipe holds now, at most `most` bytes; never waits.
void drain(OutputSpool *s, uint64_t most) {
  static char spill[kLeastRead];
  for (uint64_t taken = 0; !s->ended && taken < most;) {
    const bool keep = make_room(s);
    char *into = keep ? s->data + s->length : spill;
    const size_t want = keep ? static_cast<size_t>(s->room - s->length) : sizeof spill;
    const ssize_t n = read(s->fd, into, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      s->ended = 1;
      return;
    }
    if (keep)
      s->length += static_cast<uint64_t>(n);
    else
      s->lost += static_cast<uint64_t>(n);
    taken += static_cast<uint64_t>(n);
  }
}

// HOSTOUT's body: every pass reads each pipe that is still open and waits
// for it again, then waits until one of them (or a new spool) wakes it.
int32_t read_outputs(int32_t, void **) {
  for (;;) {
    wtgclr(&wake);
    const uint32_t pass = ++passes;
    bool retry = false;
    // Anything that lets another task run may change the list: each spool
    // is looked for from the head again.
    for (;;) {
      OutputSpool *s = spools;
      while (s && s->pass == pass) s = s->next;
      if (!s) break;
      s->pass = pass;
      being_read = s;
      drain(s, kMostPerPass);
      being_read = nullptr;
      if (s->released) {
        free_spool(s);  // let go of while it was read: no longer on the list
        continue;
      }
      if (s->ended) continue;
      // Already registered (it was not readable): 1, and it stays so.
      if (vtfdreg(s->fd, &wake, kReadable) < 0) retry = true;
    }
    // No record for a wait: that pipe is read again a little later.
    if (retry) wttimer(kRetryMilliseconds, kTimerPosts, &wake);
    ECB *events[1] = {&wake};
    int32_t index = 0;
    wtgwait(&index, 1, 1, events);
  }
  return 0;
}

// The end exit HOSTOUT inherited from its parent, called after its own.
TaskEndExit inherited_exit = nullptr;

void reader_ended(int32_t code, TCB *task) {
  if (task == reader) {
    // Its registrations went with it; the next spool makes a new reader,
    // which takes up the pipes still open.
    reader = nullptr;
    being_read = nullptr;
  }
  if (inherited_exit) inherited_exit(code, task);
}

bool ensure_reader() {
  if (reader) return true;
  GCB *g = v_global_gcb_anchor;
  TCB *main = g && g->task_block ? g->task_block->main_task : nullptr;
  if (!main) return false;
  TCB *t = nullptr;
  if (vtcrtsk(main, "HOSTOUT", read_outputs, kReaderPriority, 0, &t) != 0 || !t) return false;
  inherited_exit = wtecxr(t, reader_ended);
  reader = t;
  return true;
}

}  // namespace

OutputSpool *spool_output(int32_t fd) {
  if (fd < 0 || fd >= kWaitableDescriptors) return nullptr;
  auto *s = static_cast<OutputSpool *>(alloc_block(lasting_pool(), sizeof(OutputSpool)));
  if (!s) return nullptr;
  if (!ensure_reader()) {
    free_block(s);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  s->fd = fd;
  s->next = spools;
  spools = s;
  wtgpost(&wake, 0);
  return s;
}

void release_spool(OutputSpool *s) {
  if (!s) return;
  unlink(s);
  let_go(s);
}

void copy_spool(void *context, const char *task_name, OutputSpool *s) {
  unlink(s);
  if (!have_message_vector()) {
    let_go(s);
    return;
  }
  // The child has ended, but a program it left running may still hold the
  // pipe: what is there is taken, and the copy never waits for more.
  if (s != being_read) drain(s, kMostPerPass);
  // The copy owns the bytes from here: writing the log may let other tasks
  // run, and the spool may be freed meanwhile.
  char *data = s->data;
  const uint64_t length = s->length, lost = s->lost;
  s->data = nullptr;
  s->length = s->room = 0;
  let_go(s);

  const auto name = reinterpret_cast<int64_t>(task_name);
  if (length == 0 && lost == 0) {
    log_message_in(context, kNoOutput, name);
  } else {
    log_message_in(context, kOutputBegins, name);
    OutputLines lines(context);
    for (uint64_t at = 0; at < length; at += kChunk)
      lines.add(data + at, length - at < kChunk ? static_cast<size_t>(length - at) : kChunk);
    lines.finish();
    if (lost)
      log_line(context, "NOTE: %ld more bytes of the output were read but not kept.", static_cast<int64_t>(lost));
    log_message_in(context, kOutputEnds, name);
  }
  free_block(data);
}

}  // namespace zyn::children
