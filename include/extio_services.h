// External file I/O (subsystem 7): the entry points other subsystems call.
#pragma once
#include <cstdint>

extern "C" {

// External I/O blocks. Completed by external file I/O.
struct ExtioBlock {
  uint32_t flags;
};
struct HostExtioBlock {
  uint32_t flags;
  int32_t filelocks;  // FILELOCKS mode: 1 NONE, 2 FAIL, 3 CONTINUE; 0 never set
};

// Host task block: a task's scratch buffers for paths, expansions and
// command lines, made together on first need by hxtatcb: buffers 0 and 1 of
// 8,097 bytes, 2 to 5 of 1,025 bytes.
struct HostTaskBlock {
  char *buffers[6];
  int32_t sizes[6];
};
static_assert(sizeof(HostTaskBlock) == 72);
constexpr int32_t kHostPathBuffer = 8097;
constexpr int32_t kHostValueBuffer = 1025;

// The task's host task block (1 or null: the main task), null when it has none.
HostTaskBlock *hx_task_block(void *task);
int32_t hxtatcb(void *task);
void hxtterm(void *task);

int32_t vxinitbc(void);
int32_t hxinitbc(void);
int32_t hxtinit(void *task);
int32_t hxinit(void);
int32_t vxinit(void);
int32_t hxinit2(void);
int32_t vxterm(void);


// Per-task start and end of external I/O.
int32_t vxtinit(void *task);
int32_t vxtterm(void *task);
int32_t vxrterm(void *reb);

}  // extern "C"
