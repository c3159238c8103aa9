// Task-status packets: named packet connections to which the debug monitor
// attaches client sockets, the field descriptors that say what a task packet
// carries, the senders loaded modules call, and the launchers of the external
// packet monitor and of the debugger. Every integer of a packet is a 64-bit
// big-endian word on every target, so a monitor reads the same bytes from a
// little-endian and a big-endian process.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

struct PacketFieldDescriptor;
struct PacketConnection;

// Called with (1, connection) whenever a descriptor is attached.
using PacketAttachCallback = void (*)(int32_t event, PacketConnection *connection);
// Fills `destination` (the row's length in bytes) instead of the plain copy;
// `kind` is the kind of the packet being built.
using PacketFetchRoutine = void (*)(void *destination, const PacketFieldDescriptor *row, void *task, int64_t kind);

// One row per field of a task packet; a row with a null name ends the table.
struct PacketFieldDescriptor {
  const char *name;
  const char *description;
  int32_t column;
  int32_t type;            // PACKET_TYPE_*
  int32_t length;          // bytes in the task packet; 0 contributes none
  int32_t reserved0;
  const void *base;        // null: the task's control block
  int32_t position;        // offset of the field in the base
  int32_t reserved1;
  PacketFetchRoutine fetch;
  int32_t group;           // PACKET_GROUP_*
  int32_t fetch_flags;     // PACKET_FETCH_*
};
static_assert(offsetof(PacketFieldDescriptor, column) == 16 && offsetof(PacketFieldDescriptor, base) == 32 &&
              offsetof(PacketFieldDescriptor, fetch) == 48 && sizeof(PacketFieldDescriptor) == 64);

constexpr int32_t PACKET_TYPE_INTEGER = 1;
constexpr int32_t PACKET_TYPE_ADDRESS = 2;
constexpr int32_t PACKET_TYPE_STATE = 3;
constexpr int32_t PACKET_TYPE_TEXT = 4;
constexpr int32_t PACKET_TYPE_TIME = 5;
constexpr int32_t PACKET_TYPE_BLANK = 6;
constexpr int32_t PACKET_TYPE_DETAIL = 7;

constexpr int32_t PACKET_GROUP_BASIC = 1;
constexpr int32_t PACKET_GROUP_MEMORY = 2;
constexpr int32_t PACKET_GROUP_TIMES = 4;
constexpr int32_t PACKET_GROUP_SEMAPHORES = 8;
constexpr int32_t PACKET_GROUP_DETAILS = 0x10;

constexpr int32_t PACKET_FETCH_POINTER = 0x1000;  // the field holds a pointer to the data

constexpr int32_t kPacketConnections = 20;
constexpr int32_t kPacketEntries = 61;
constexpr int32_t kPacketNameBytes = 32;
constexpr int32_t kPacketDescriptionBytes = 64;

// Marks of a descriptor entry; the descriptor is in the low 24 bits.
constexpr int32_t PACKET_ENTRY_FD_MASK = 0xFFFFFF;
constexpr int32_t PACKET_ENTRY_OWED_METADATA = 0x1000000;
constexpr int32_t PACKET_ENTRY_NEW = 0x2000000;
constexpr int32_t PACKET_ENTRY_TEMPORARY = 0x8000000;

// A packet connection, fields in the order modules read them.
struct PacketConnection {
  PacketConnection *next;                // newer connections come first
  char name[kPacketNameBytes];
  char description[kPacketDescriptionBytes];
  int32_t entry_count;
  int32_t entries[kPacketEntries];
  void *user_buffer;                     // kept for the installer
  PacketAttachCallback attach_callback;
  int32_t *attached_counter;             // raised per attachment, lowered per removal
  int32_t changed;                       // 1: attached since the metadata was last sent
  int32_t reserved;
  const PacketFieldDescriptor *fields;
  uint8_t *metadata;                     // built on first need and kept
};
static_assert(offsetof(PacketConnection, name) == 8 && offsetof(PacketConnection, entry_count) == 104 &&
              offsetof(PacketConnection, entries) == 108 && offsetof(PacketConnection, user_buffer) == 352 &&
              offsetof(PacketConnection, metadata) == 392 && sizeof(PacketConnection) == 400);

// Packet sizes.
constexpr int32_t kMetadataBlockBytes = 2048;
constexpr int32_t kTaskPacketHeaderBytes = 24;   // length, kind, sequence id
constexpr int32_t kTaskPacketDataBytes = 136;    // the task connection's rows
constexpr int32_t kDetailHeaderBytes = 48;       // length, action, id, column, value, time
constexpr int32_t kIncrementPacketBytes = 32;
constexpr int32_t kPacketSendBytes = 8192;
constexpr int32_t kPacketLabelBytes = 1024;
constexpr int32_t kPacketTextBytes = 8192;

// Detail packet actions and columns.
constexpr int64_t PACKET_ACTION_SET = 11;
constexpr int64_t PACKET_ACTION_RELEASE = 12;
constexpr int64_t PACKET_KIND_INCREMENT = 3;
constexpr int64_t PACKET_KIND_GONE = 4;
constexpr int32_t PACKET_COLUMN_TRACEBACK = 19;
constexpr int32_t PACKET_COLUMN_SEMAPHORES = 20;
constexpr int32_t PACKET_COLUMN_IMAGES = 21;

// ---- Connections ----
int32_t vt_install_pktm(const char *name, const char *description, int32_t *attached_counter, void *user_buffer,
                        PacketAttachCallback callback, const PacketFieldDescriptor *fields,
                        PacketConnection **connection);
PacketConnection *vt_lookup_conn(const char *name);
// 0, or 1 when no connection has that name or it holds 61 entries.
int32_t vt_add_connection(const char *name, int32_t descriptor, int32_t temporary);
int32_t vt_close_connection(int32_t descriptor, PacketConnection *connection);
int32_t vt_close_temp_connection(const char *name);
int32_t ht_add_serv_task_callback(void);
int32_t vt_get_metadata(PacketConnection *connection);
int32_t vt_send_metadata(PacketConnection *connection);
int32_t vtsndinf(uint8_t *packet, int32_t length, PacketConnection *connection);
int32_t vt_sync_with_temp(void);
int32_t vtpktmtemp(void);

// ---- Task-status senders (task 1: the running task) ----
int32_t vtupdtid(void *task, int64_t kind);
int32_t vtupdtb(void *task, const char *skip_name);
int32_t vtupdsem(void *task, void *semaphore, int32_t mode);
int32_t vtupdimage(void *task, const char *text, int64_t value, int32_t action_flag);
int32_t vtdetail(int64_t id, int32_t column, int64_t value, const char *label, const char *text, int32_t action_flag);
int32_t vtupdinc(void *task, int64_t value, const int64_t *address);
int32_t vtpktsync(void);

// ---- External programs ----
int32_t vtpktm(void);
void ht_invoke_debugger(void);

}  // extern "C"

namespace zyn::tasks {
// A packet word: 64 bits, most significant byte first, whatever the host.
inline void put_packet_word(uint8_t *at, uint64_t value) {
  for (int i = 7; i >= 0; --i) {
    at[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}
inline uint64_t get_packet_word(const uint8_t *at) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | at[i];
  return value;
}
// The task connection, null until the pre-initialiser installed it.
PacketConnection *task_connection();
// The count of descriptors attached to the task connection.
int32_t task_monitor_count();
// Field descriptors of the task connection (20 rows and the end row).
const PacketFieldDescriptor *task_field_descriptors();
// The most recently installed connection (the head of the list), or null.
PacketConnection *newest_packet_connection();
// Removes a descriptor from every connection it is attached to: the
// monitor calls it before it closes a connection, so that packets never
// go to whatever file later gets the same number.
void detach_packet_descriptor(int32_t descriptor);
// Forgets every connection and the task connection (tests, and a process
// starting over).
void reset_packet_connections();
void forget_task_connection();

// Program paths, read at each start: ZYN_PACKET_MONITOR (the monitor
// program), ZYN_PACKET_MIRROR (its mirror file), ZYN_DEBUGGER.
constexpr char kDefaultPacketMonitor[] = "/usr/local/bin/zynpktm";
constexpr char kDefaultPacketMirror[] = "/tmp/zynpktm.mirror";
constexpr char kDefaultDebugger[] = "/usr/bin/gdb";
}  // namespace zyn::tasks
