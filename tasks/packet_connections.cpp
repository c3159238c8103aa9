// Packet connections: a fixed table of named connections, each with the
// descriptors the debug monitor attached to it, the metadata packet that
// tells a newly attached monitor how to read the packets that follow, and
// the walk that writes one packet to every attached descriptor. The table is
// never freed: loaded modules keep the addresses they were handed.
#include <pthread.h>

#include <cstring>

#include "memory_gcb.h"
#include "memory_pool.h"
#include "rc_common.h"
#include "tasks_monitor.h"
#include "tasks_packets.h"
#include "vt_internal.h"

namespace zyn::tasks {
namespace {

PacketConnection table[kPacketConnections];
int32_t used = 0;
PacketConnection *newest = nullptr;
// Attachments come from the monitor's thread while a task walks the entries.
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

struct Guard {
  Guard() { pthread_mutex_lock(&lock); }
  ~Guard() { pthread_mutex_unlock(&lock); }
};

// Copies text into a field of `bytes`, cut to fit and always terminated.
void copy_cut(char *field, size_t bytes, const char *text) {
  size_t n = text ? strnlen(text, bytes - 1) : 0;
  if (n) memcpy(field, text, n);
  field[n] = '\0';
}

MemoryPool *heap() {
  GCB *g = gcb();
  return g && g->vm_gcb ? g->vm_gcb->heap_pool : nullptr;
}

// Removes entry `index`: the later ones move up, the freed slot is cleared.
void remove_entry(PacketConnection *c, int32_t index) {
  for (int32_t i = index; i + 1 < c->entry_count; ++i) c->entries[i] = c->entries[i + 1];
  c->entries[c->entry_count - 1] = 0;
  --c->entry_count;
  if (c->attached_counter) --*c->attached_counter;
}

int32_t build_metadata(PacketConnection *c) {
  if (c->metadata) return 0;
  MemoryPool *pool = heap();
  auto *block = pool ? static_cast<uint8_t *>(pool->allocate(pool, kMetadataBlockBytes, WM_ZERO)) : nullptr;
  if (!block) return RC_NOMEM;
  int32_t rows = 0;
  size_t strings = 0;
  for (const PacketFieldDescriptor *f = c->fields; f && f->name; ++f) {
    ++rows;
    strings += strlen(f->name) + 1 + (f->description ? strlen(f->description) : 0) + 1;
  }
  size_t area = 32 + static_cast<size_t>(rows) * 48;
  size_t total = area + ((strings + 7) & ~size_t{7});
  if (total > static_cast<size_t>(kMetadataBlockBytes)) {
    // A descriptor table larger than the block would be written past it.
    pool->free(pool, block, kMetadataBlockBytes, 0);
    return RC_NOMEM;
  }
  put_packet_word(block, total - 8);
  put_packet_word(block + 8, 1);
  put_packet_word(block + 16, static_cast<uint64_t>(-1));
  put_packet_word(block + 24, static_cast<uint64_t>(rows));
  uint8_t *row = block + 32;
  char *text = reinterpret_cast<char *>(block + area);
  size_t offset = 0;
  int64_t data_offset = 0;
  for (const PacketFieldDescriptor *f = c->fields; f && f->name; ++f, row += 48) {
    const char *d = f->description ? f->description : "";
    size_t nl = strlen(f->name) + 1, dl = strlen(d) + 1;
    memcpy(text + offset, f->name, nl);
    memcpy(text + offset + nl, d, dl);
    put_packet_word(row, offset);
    put_packet_word(row + 8, offset + nl);
    put_packet_word(row + 16, static_cast<uint64_t>(static_cast<int64_t>(f->column)));
    put_packet_word(row + 24, static_cast<uint64_t>(static_cast<int64_t>(f->type)));
    put_packet_word(row + 32, static_cast<uint64_t>(data_offset));
    put_packet_word(row + 40, static_cast<uint64_t>(static_cast<int64_t>(f->length)));
    offset += nl + dl;
    data_offset += f->length;
  }
  c->metadata = block;
  return 0;
}

}  // namespace

PacketConnection *newest_packet_connection() {
  Guard g;
  return newest;
}

void detach_packet_descriptor(int32_t descriptor) {
  Guard g;
  for (PacketConnection *c = newest; c; c = c->next)
    for (int32_t i = 0; i < c->entry_count;)
      if ((c->entries[i] & PACKET_ENTRY_FD_MASK) == (descriptor & PACKET_ENTRY_FD_MASK))
        remove_entry(c, i);
      else
        ++i;
}

void reset_packet_connections() {
  Guard g;
  // The metadata blocks are not freed: their pool may be gone already.
  memset(table, 0, sizeof table);
  used = 0;
  newest = nullptr;
  forget_task_connection();
}

}  // namespace zyn::tasks

using namespace zyn::tasks;

extern "C" {

int32_t vt_install_pktm(const char *name, const char *description, int32_t *attached_counter, void *user_buffer,
                        PacketAttachCallback callback, const PacketFieldDescriptor *fields,
                        PacketConnection **connection) {
  Guard g;
  if (used >= kPacketConnections) return 1;  // the records handed out stay as they are
  PacketConnection *c = &table[used++];
  memset(c, 0, sizeof *c);
  copy_cut(c->name, sizeof c->name, name);
  copy_cut(c->description, sizeof c->description, description);
  c->attached_counter = attached_counter;
  c->user_buffer = user_buffer;
  c->attach_callback = callback;
  c->fields = fields;
  c->next = newest;
  newest = c;
  if (connection) *connection = c;
  return 0;
}

PacketConnection *vt_lookup_conn(const char *name) {
  if (!name) return nullptr;
  for (PacketConnection *c = newest; c; c = c->next)
    if (strcmp(c->name, name) == 0) return c;
  return nullptr;
}

int32_t vt_add_connection(const char *name, int32_t descriptor, int32_t temporary) {
  PacketConnection *c = nullptr;
  {
    Guard g;
    c = vt_lookup_conn(name);
    if (!c) return 1;
    if (descriptor < 0 || descriptor > PACKET_ENTRY_FD_MASK) return 1;  // would not survive the marks
    // One entry per descriptor: a second would send every packet twice. A
    // lasting attachment makes a temporary one lasting.
    for (int32_t i = 0; i < c->entry_count; ++i)
      if ((c->entries[i] & PACKET_ENTRY_FD_MASK) == descriptor) {
        if (!temporary) c->entries[i] &= ~PACKET_ENTRY_TEMPORARY;
        return 0;
      }
    if (c->entry_count >= kPacketEntries) return 1;
    int32_t entry = descriptor | PACKET_ENTRY_OWED_METADATA | PACKET_ENTRY_NEW;
    if (temporary) entry |= PACKET_ENTRY_TEMPORARY;
    c->entries[c->entry_count++] = entry;
    if (c->attached_counter) ++*c->attached_counter;
    c->changed = 1;
  }
  if (GCB *gc = gcb(); gc && gc->task_block) __atomic_or_fetch(&gc->task_block->flags, TM_MONITOR_ATTENTION, __ATOMIC_SEQ_CST);
  if (c->attach_callback) c->attach_callback(1, c);
  return 0;
}

int32_t vt_close_connection(int32_t descriptor, PacketConnection *connection) {
  if (!connection) return 1;
  Guard g;
  for (int32_t i = 0; i < connection->entry_count; ++i)
    if ((connection->entries[i] & PACKET_ENTRY_FD_MASK) == (descriptor & PACKET_ENTRY_FD_MASK)) {
      remove_entry(connection, i);
      return 0;
    }
  return 1;
}

int32_t vt_close_temp_connection(const char *name) {
  Guard g;
  PacketConnection *c = vt_lookup_conn(name);
  if (!c) return 1;
  for (int32_t i = 0; i < c->entry_count;)
    if (c->entries[i] & PACKET_ENTRY_TEMPORARY)
      remove_entry(c, i);
    else
      ++i;
  return 0;
}

int32_t vt_get_metadata(PacketConnection *connection) {
  if (!connection) return 1;
  Guard g;
  return build_metadata(connection);
}

int32_t vt_send_metadata(PacketConnection *connection) {
  if (!connection) return 1;
  Guard g;
  int32_t rc = build_metadata(connection);
  if (rc != 0) return rc;  // the entries keep their marks
  int64_t length = static_cast<int64_t>(get_packet_word(connection->metadata)) + 8;
  for (int32_t i = 0; i < connection->entry_count;) {
    int32_t &e = connection->entries[i];
    e &= ~PACKET_ENTRY_NEW;
    if (e & PACKET_ENTRY_OWED_METADATA) {
      e &= ~PACKET_ENTRY_OWED_METADATA;
      if (htwritesock(e, connection->metadata, length) != 0) {
        remove_entry(connection, i);  // the next entry moved into this slot
        continue;
      }
    }
    ++i;
  }
  return 0;
}

int32_t vtsndinf(uint8_t *packet, int32_t length, PacketConnection *connection) {
  if (!packet || !connection || length < 8) return 1;
  put_packet_word(packet, static_cast<uint64_t>(length - 8));
  Guard g;
  for (int32_t i = 0; i < connection->entry_count;) {
    int32_t &e = connection->entries[i];
    e &= ~PACKET_ENTRY_NEW;
    if (htwritesock(e, packet, length) != 0) {
      remove_entry(connection, i);
      continue;
    }
    ++i;
  }
  return 0;
}

int32_t vt_sync_with_temp(void) { return 0; }
int32_t vtpktmtemp(void) { return -1; }

}  // extern "C"
