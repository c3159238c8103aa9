// Memory snapshots, marks and leak reports: the host statements WMSNAP,
// WMMARK and WMLEAK, the debug monitor's "pools" and "pool x", the snapshot
// dump and the report sections they are made of. Every report writes
// through an output line buffer (memory_line_buffer.h).
#pragma once
#include <cstdint>

#include "memory_line_buffer.h"
#include "memory_pool.h"

extern "C" {

// What the reports need of higher layers: the task ring, the image list,
// REB names and external files. Every entry may be null: no tasks, no
// images, blank REB names, no file can be opened or written.
struct VmTaskFacts {
  uint64_t stack_start;
  uint64_t stack_end;
  char short_name[8];     // blank padded
  MemoryPool *pool;       // the task's memory pool
};
struct VmImageFacts {
  char name[8];           // blank padded
  uint64_t code_start;    // 0 when the image has no code
  uint64_t code_end;
  uint64_t data_start;    // 0 when it has no data
  uint64_t data_end;
};
struct VmSnapshotServices {
  // The ring of all tasks: next_task(null) is the first, null ends it.
  void *(*next_task)(void *task);
  void (*task_facts)(void *task, VmTaskFacts *out);
  // The image manager's loaded list, likewise.
  const void *(*next_image)(const void *image);
  void (*image_facts)(const void *image, VmImageFacts *out);
  // The REB whose log receives the statements' lines: the running task's,
  // or the main task's when no task runs.
  void *(*log_reb)(void);
  // The 8-character name of a REB, blank padded.
  void (*reb_name)(void *reb, char name[8]);
  // The task manager's WMSNAP file, or null.
  void *(*wmsnap_file)(void);
  // External files (wxopen with the output attributes 0x92, 1, 127, 0, 1 in
  // the running task's context; wxwrite with carriage control 0; wxclose).
  int32_t (*open_output)(void **file, const char name[8]);
  int32_t (*write_record)(void *file, const char *bytes, int64_t length, int32_t action);
  int32_t (*close_file)(void *file);
};
void vm_set_snapshot_services(const VmSnapshotServices *services);

// vtbl slot 17 and the debug monitor: the pool list to a descriptor or a
// socket-services connection; answer 0 (vmsnap: RC_XIO_HOST_FAILURE when
// the descriptor took not all of the list).
int32_t vmsnap(int64_t descriptor);
int32_t vmsnapwqs(int64_t connection);
// The monitor's "pool x": the hexadecimal address from the sixth character;
// answers 1, or 0 when the descriptor took not all of the reply.
int32_t vmpoolinfo(const char *command, int64_t descriptor);
void poolrtm(MemoryPool *pool, VmLineBuffer *buffer);

// The report sections.
int32_t dumptable(const char *name);
int32_t vmpoollist(VmLineBuffer *buffer);
void poolinfo(MemoryPool *pool, VmLineBuffer *buffer);
void allocinfo(void *address, VmLineBuffer *buffer);
void snaphelp(VmLineBuffer *buffer);
void dumpimages(VmLineBuffer *buffer);
void dumpmap(VmLineBuffer *buffer);
void oceaninfo(VmLineBuffer *buffer);
void dump_tkm_pool(void *file, MemoryPool *pool);
void dump_tkm_lakes(void *file);
// Hexadecimal text as WMSNAP reads an address: an optional "0x" or "0X"
// when longer than two characters, then every hexadecimal digit in order.
uint64_t pmhex(const char *text);

}  // extern "C"

namespace zyn::memory {
const VmSnapshotServices &snapshot_services();
// The monitor's "pool x" to a descriptor, or (connection) to a
// socket-services connection; answers 1 (0 as vmpoolinfo does).
int32_t pool_info_to(const char *command, int64_t handle, bool connection);
}
