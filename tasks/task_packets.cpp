// The task connection and its senders: the packets an external task-status
// monitor receives about tasks (created, dispatched, deleted), their
// tracebacks, the semaphores they hold and the images they load. Loaded
// modules call the senders at the moments they report. The label, text and
// send buffers are static, so one packet is built at a time under a lock.
#include <pthread.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "tasks_packets.h"
#include "tasks_traceback.h"
#include "vt_internal.h"

namespace zyn::tasks {
namespace {

// A sender takes the lock, gives up with 0 when there is no connection, and, apart from vtdetail,
// resolves the task and drops the call if that fails or the task was already reported gone. It
// then gets the connection through ready_connection, so pending metadata goes out before the
// packet, fills the shared buffers and hands the result to vtsndinf. Task updates copy the fields
// that the descriptor table lists; tracebacks, semaphores and images go through send_detail as a
// label and a text. A return of 0 therefore does not prove that anything was sent.
int32_t monitor_count = 0;
PacketConnection *the_task_connection = nullptr;

// Not recursive: a function that holds it must not call another of the extern "C" senders. The
// helpers in this namespace take no lock and rely on their caller holding it.
pthread_mutex_t sender_lock = PTHREAD_MUTEX_INITIALIZER;
struct SenderGuard {
  SenderGuard() { pthread_mutex_lock(&sender_lock); }
  ~SenderGuard() { pthread_mutex_unlock(&sender_lock); }
};
char label_buffer[kPacketLabelBytes];
char text_buffer[kPacketTextBytes];
alignas(8) uint8_t send_buffer[kPacketSendBytes];

// A 32-bit field of the control block as a whole packet word, upper half zero.
void fetch_int32(void *destination, const PacketFieldDescriptor *row, void *task, int64_t) {
  int32_t value;
  memcpy(&value, static_cast<const uint8_t *>(task) + row->position, sizeof value);
  // The cast through uint32_t prevents sign extension: a field of -1 is sent as 4294967295, not as
  // a word of all ones.
  put_packet_word(static_cast<uint8_t *>(destination), static_cast<uint32_t>(value));
}

constexpr int32_t kNone = 0;
#define ZYN_TCB_AT(field) static_cast<int32_t>(offsetof(TCB, field))
// Row order is packet order: uid takes data bytes 0 to 7, state 8 to 15, name 16 to 31, taskid
// starts at 32, and the whole data part is 136 bytes. A 32-bit field needs fetch_int32, since an
// 8-byte row without a fetch routine reads eight bytes and would take in the neighbouring field.
// Rows of length 0 add no data, and the row with a null name ends the table.
const PacketFieldDescriptor task_fields[] = {
    {"blank", "         ", 0, PACKET_TYPE_BLANK, 0, 0, nullptr, 0, 0, nullptr, kNone, 0},
    {"uid", "Unique ID", 1, PACKET_TYPE_INTEGER, 8, 0, nullptr, ZYN_TCB_AT(sequence_id), 0, nullptr, 1, 0},
    {"state", "State", 2, PACKET_TYPE_STATE, 8, 0, nullptr, ZYN_TCB_AT(state), 0, fetch_int32, 1, 0},
    {"name", "Task Name", 3, PACKET_TYPE_TEXT, 16, 0, nullptr, ZYN_TCB_AT(name), 0, nullptr, 1, PACKET_FETCH_POINTER},
    {"taskid", "Task ID", 4, PACKET_TYPE_ADDRESS, 8, 0, nullptr, ZYN_TCB_AT(handle), 0, nullptr, 1, 0},
    {"parent", "Parent", 5, PACKET_TYPE_ADDRESS, 8, 0, nullptr, ZYN_TCB_AT(parent), 0, nullptr, 1, 0},
    {"curmem", "Current Memory", 6, PACKET_TYPE_INTEGER, 8, 0, nullptr, ZYN_TCB_AT(usage.memory_in_use), 0, nullptr,
     2, 0},
    {"maxmem", "Max Memory", 7, PACKET_TYPE_INTEGER, 8, 0, nullptr, ZYN_TCB_AT(usage.memory_high), 0, nullptr, 2, 0},
    {"cpu", "Cpu Time", 8, PACKET_TYPE_TIME, 8, 0, nullptr, ZYN_TCB_AT(usage.user_cpu), 0, fetch_int32, 4, 0},
    {"system", "System Time", 9, PACKET_TYPE_TIME, 8, 0, nullptr, ZYN_TCB_AT(usage.system_cpu), 0, fetch_int32, 4,
     0},
    {"real", "Elapsed Time", 10, PACKET_TYPE_TIME, 8, 0, nullptr, ZYN_TCB_AT(usage.elapsed_seconds), 0, fetch_int32,
     4, 0},
    {"cont", "Dispatches", 11, PACKET_TYPE_INTEGER, 8, 0, nullptr, ZYN_TCB_AT(dispatch_count), 0, fetch_int32, 1, 0},
    {"stack  size", "Stack Size", 12, PACKET_TYPE_INTEGER, 8, 0, nullptr, ZYN_TCB_AT(stack_size), 0, nullptr, 1, 0},
    {"stackused", "Stack Used", 13, PACKET_TYPE_INTEGER, 8, 0, nullptr, ZYN_TCB_AT(usage.stack_used), 0, nullptr, 1,
     0},
    {"semexcl", "Excl Sema", 14, PACKET_TYPE_INTEGER, 8, 0, nullptr, ZYN_TCB_AT(semaphores_exclusive), 0, fetch_int32,
     8, 0},
    {"semshare", "Shared Sema", 15, PACKET_TYPE_INTEGER, 8, 0, nullptr, ZYN_TCB_AT(semaphores_shared), 0, fetch_int32,
     8, 0},
    {"semwait", "Waited on Sema", 16, PACKET_TYPE_INTEGER, 8, 0, nullptr, ZYN_TCB_AT(semaphore_waits), 0, fetch_int32,
     8, 0},
    {"traceback", "Task Traceback", 19, PACKET_TYPE_DETAIL, 0, 0, nullptr, 0, 0, nullptr, PACKET_GROUP_DETAILS, 0},
    {"semaphores", "Semaphores Held", 20, PACKET_TYPE_DETAIL, 0, 0, nullptr, 0, 0, nullptr, PACKET_GROUP_DETAILS, 0},
    {"images", "Loaded Images", 21, PACKET_TYPE_DETAIL, 0, 0, nullptr, 0, 0, nullptr, PACKET_GROUP_DETAILS, 0},
    {nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0, nullptr, 0, 0},
};
#undef ZYN_TCB_AT

// A row of the data part. Integers are whole packet words; a text is cut to
// the field and ends in NUL, and never read past its own end.
void put_field(uint8_t *at, const PacketFieldDescriptor *row, TCB *task, int64_t kind) {
  if (row->length <= 0) return;
  // Clearing first supplies the NUL after a text and leaves the field zero when a pointer field is
  // null.
  memset(at, 0, static_cast<size_t>(row->length));
  const uint8_t *base = row->base ? static_cast<const uint8_t *>(row->base) : reinterpret_cast<uint8_t *>(task);
  if (row->fetch) {
    // A fetch routine gets the task itself, not the row's base, and has to apply the position on
    // its own.
    row->fetch(at, row, task, kind);
    return;
  }
  const uint8_t *source = base + row->position;
  if (row->fetch_flags & PACKET_FETCH_POINTER) {
    const void *pointed;
    memcpy(&pointed, source, sizeof pointed);
    source = static_cast<const uint8_t *>(pointed);
    if (!source) return;
  }
  if (row->type == PACKET_TYPE_TEXT) {
    const char *text = reinterpret_cast<const char *>(source);
    // One byte stays free for the NUL: a 16-byte name field carries at most 15 characters.
    memcpy(at, text, strnlen(text, static_cast<size_t>(row->length) - 1));
    return;
  }
  if (row->length == 8) {
    uint64_t value;
    memcpy(&value, source, sizeof value);
    put_packet_word(at, value);
    return;
  }
  memcpy(at, source, static_cast<size_t>(row->length));
}

// The bit is cleared in one atomic step, so an atomic change to another bit of the same word at
// that moment is not lost.
void clear_attention() {
  if (GCB *g = gcb(); g && g->task_block)
    __atomic_and_fetch(&g->task_block->flags, ~TM_MONITOR_ATTENTION, __ATOMIC_SEQ_CST);
}

// The task connection, with the metadata sent first to a monitor that
// attached since it was last sent; null when there is none.
PacketConnection *ready_connection() {
  PacketConnection *c = the_task_connection;
  if (!c) return nullptr;
  if (c->changed) {
    // Reset before the send, not after it: if the mark is set again while the metadata goes out,
    // it survives and the next sender repeats the metadata.
    c->changed = 0;
    clear_attention();
    vt_send_metadata(c);
  }
  return c;
}

const char *task_name(const TCB *t) { return t->name ? t->name : ""; }

// Serves only as the 8 hex digits in labels: an address of 0x7f12345678a0 shows as 345678a0.
// Packets identify the task by its sequence_id instead, as these low bits need not be unique.
uint32_t short_address(const TCB *t) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t)); }

// The traceback of a task into the text buffer, skipping to `skip` only for
// the running task.
void traceback_text(TCB *t, const char *skip) {
  // Leaves an empty string if vtgettb writes nothing.
  text_buffer[0] = '\0';
  // Only the running task can have the sender's own frames on top of its stack, so for another
  // task no name is passed.
  const char *from = t == running() ? skip : nullptr;
  vtgettb(nullptr, static_cast<int32_t>(t->sequence_id), text_buffer, kPacketTextBytes - 1, from);
  text_buffer[kPacketTextBytes - 1] = '\0';
}

// Builds a detail packet from five header words at offsets 8 to 40, then the label and the text,
// each with its NUL. Bytes 0 to 7 are not written here. Every nonzero action_flag counts as a set,
// and 0 as a release.
int32_t send_detail(int64_t id, int32_t column, int64_t value, const char *label, const char *text,
                    int32_t action_flag) {
  PacketConnection *c = ready_connection();
  if (!c) return 0;
  uint8_t *p = send_buffer;
  put_packet_word(p + 8, static_cast<uint64_t>(action_flag ? PACKET_ACTION_SET : PACKET_ACTION_RELEASE));
  put_packet_word(p + 16, static_cast<uint64_t>(id));
  put_packet_word(p + 24, static_cast<uint64_t>(static_cast<int64_t>(column)));
  put_packet_word(p + 32, static_cast<uint64_t>(value));
  put_packet_word(p + 40, static_cast<uint64_t>(static_cast<int64_t>(time(nullptr))));
  // Label and text share what is left after the header and their two NULs.
  size_t room = kPacketSendBytes - kDetailHeaderBytes - 2;
  size_t ll = label ? strnlen(label, room) : 0;
  // The label is served first and the text gets the remainder, so a long label shortens the text.
  // With label "abc" and text "de" the packet is the header plus 3 + 2 + 2 = 7 bytes.
  size_t tl = text ? strnlen(text, room - ll) : 0;
  char *at = reinterpret_cast<char *>(p + kDetailHeaderBytes);
  if (ll) memcpy(at, label, ll);
  at[ll] = '\0';
  if (tl) memcpy(at + ll + 1, text, tl);
  at[ll + 1 + tl] = '\0';
  return vtsndinf(p, static_cast<int32_t>(kDetailHeaderBytes + ll + tl + 2), c);
}

int32_t send_traceback(TCB *t, const char *skip) {
  snprintf(label_buffer, sizeof label_buffer, "%8.8x %s", short_address(t), task_name(t));
  traceback_text(t, skip);
  // The new count is sent as the packet's value, so successive tracebacks of one task carry
  // different values. It advances even if the send fails.
  ++t->traceback_packets;
  return send_detail(t->sequence_id, PACKET_COLUMN_TRACEBACK, t->traceback_packets, label_buffer, text_buffer, 1);
}

}  // namespace

PacketConnection *task_connection() { return the_task_connection; }
// Turns the senders off until ht_add_serv_task_callback sets the connection again. The record
// itself is not released here.
void forget_task_connection() {
  the_task_connection = nullptr;
  monitor_count = 0;
}
int32_t task_monitor_count() { return monitor_count; }
const PacketFieldDescriptor *task_field_descriptors() { return task_fields; }

}  // namespace zyn::tasks

using namespace zyn::tasks;

extern "C" {

int32_t ht_add_serv_task_callback(void) {
  // A process installs it once; a restarted task manager keeps the record.
  if (PacketConnection *c = vt_lookup_conn("task")) {
    the_task_connection = c;
    return 0;
  }
  // Cleared first, so an installation that stores no connection leaves the senders off.
  the_task_connection = nullptr;
  return vt_install_pktm("task", "Update status of Tasks for create/dispatch/delete", &monitor_count, nullptr,
                         nullptr, task_fields, &the_task_connection);
}

int32_t vtupdtid(void *task, int64_t kind) {
  SenderGuard g;
  if (!the_task_connection) return 0;
  TCB *t = resolve(task);
  if (!t || t->packet_gone) return 0;
  PacketConnection *c = ready_connection();
  uint8_t *p = send_buffer;
  put_packet_word(p + 8, static_cast<uint64_t>(kind));
  put_packet_word(p + 16, static_cast<uint64_t>(t->sequence_id));
  int32_t length = kTaskPacketHeaderBytes;
  // The rows come from the connection's own table, and put_field fills each one at the running
  // offset.
  for (const PacketFieldDescriptor *row = c->fields; row && row->name; ++row) {
    if (row->length <= 0) continue;
    // Stops before the row that would overrun send_buffer; the rows already placed are still sent.
    if (length + row->length > kPacketSendBytes) break;  // a descriptor table too long for the buffer
    put_field(p + length, row, t, kind);
    length += row->length;
  }
  // The traceback below reuses send_buffer, so vtsndinf must have finished with this packet when
  // it returns. Its result is dropped; the caller sees that of the traceback.
  vtsndinf(p, length, c);
  if (kind == PACKET_KIND_GONE) {
    // From here on the senders that take a task ignore this one, so nothing about it follows its
    // final packet. No traceback is sent for it either.
    t->packet_gone = 1;
    return 0;
  }
  return send_traceback(t, "vtupdtid");
}

int32_t vtupdtb(void *task, const char *skip_name) {
  SenderGuard g;
  if (!the_task_connection) return 0;
  TCB *t = resolve(task);
  if (!t || t->packet_gone) return 0;
  return send_traceback(t, skip_name);
}

// The semaphore's address is the packet's value, so a release can be matched to the earlier set.
// Mode 2 gives the word "Shared" and a set; any mode other than 1 or 2 gives "Free" and a release.
int32_t vtupdsem(void *task, void *semaphore, int32_t mode) {
  SenderGuard g;
  if (!the_task_connection) return 0;
  TCB *t = resolve(task);
  if (!t || t->packet_gone) return 0;
  const char *word = mode == 1 ? "Exclusive" : mode == 2 ? "Shared" : "Free";
  snprintf(label_buffer, sizeof label_buffer, "%8.8x %s %s", short_address(t), task_name(t), word);
  traceback_text(t, "vtupdsem");
  return send_detail(t->sequence_id, PACKET_COLUMN_SEMAPHORES, static_cast<int64_t>(reinterpret_cast<intptr_t>(semaphore)),
                     label_buffer, text_buffer, mode == 1 || mode == 2);
}

// The caller chooses value and action_flag; a release has to repeat the value of its set to name
// the same image. A null text leaves the label ending after the task name and a blank.
int32_t vtupdimage(void *task, const char *text, int64_t value, int32_t action_flag) {
  SenderGuard g;
  if (!the_task_connection) return 0;
  TCB *t = resolve(task);
  if (!t || t->packet_gone) return 0;
  snprintf(label_buffer, sizeof label_buffer, "%8.8x %s %s", short_address(t), task_name(t), text ? text : "");
  traceback_text(t, "vtupdimage");
  return send_detail(t->sequence_id, PACKET_COLUMN_IMAGES, value, label_buffer, text_buffer, action_flag);
}

// Sends what the caller supplies without looking up a task, so the check for a task already
// reported gone does not apply here.
int32_t vtdetail(int64_t id, int32_t column, int64_t value, const char *label, const char *text,
                 int32_t action_flag) {
  SenderGuard g;
  return send_detail(id, column, value, label, text, action_flag);
}

// The task only decides whether to send: the packet holds value and the number read from address,
// but no task id. A null address sends 0.
int32_t vtupdinc(void *task, int64_t value, const int64_t *address) {
  SenderGuard g;
  if (!the_task_connection) return 0;
  TCB *t = resolve(task);
  if (!t || t->packet_gone) return 0;
  PacketConnection *c = ready_connection();
  uint8_t *p = send_buffer;
  put_packet_word(p + 8, static_cast<uint64_t>(PACKET_KIND_INCREMENT));
  put_packet_word(p + 16, static_cast<uint64_t>(value));
  put_packet_word(p + 24, address ? static_cast<uint64_t>(*address) : 0);
  return vtsndinf(p, kIncrementPacketBytes, c);
}

// Sends the metadata even when no change is pending. Resetting the mark first keeps the next
// sender from sending it a second time.
int32_t vtpktsync(void) {
  SenderGuard g;
  PacketConnection *c = the_task_connection;
  if (!c) return 0;
  c->changed = 0;
  clear_attention();
  return vt_send_metadata(c);
}

}  // extern "C"
