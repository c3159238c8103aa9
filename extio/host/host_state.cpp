// The host layer's state and its start and end: `hx_state`, the start-up
// descriptor table, the pre-initialiser `hxinitbc` (descriptor limit, the
// probe of inherited descriptors, the lock manager), `hxinit` (printer
// style, STDIO, the terminal) and `hxterm`; and what the host layer's files
// share about tasks, pools and scratch buffers (host_internal.h).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base_gcb.h"
#include "extio_host.h"
#include "extio_kernel.h"
#include "fileext_lkmgr.h"
#include "host/host_internal.h"
#include "host/host_setup.h"
#include "memory_gcb.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "tasks_services.h"

namespace zyn::extio {

namespace {

// The state of a program that runs the host layer without a supervisor.
hx_state g_own_state = [] {
  hx_state s{};
  s.terminal_fd = -1;
  return s;
}();

// The start-up descriptor table: one flag per descriptor 0-9, and the
// highest inherited one (0 when none).
bool g_preopen[10];
int32_t g_lastopen;

// The host task block and path scratch block of a program without a task
// manager.
HostTaskBlock *g_own_block;
HostTaskBlock *g_own_path_block;

constexpr char kTerminalPath[] = "/dev/tty";
constexpr char kNoTerminal[] = "STDIN/STDOUT";
constexpr char32_t kLockManager[] = U"lkmgr";

// The pool over the C library, for the time before the memory manager runs.
void *library_allocate(MemoryPool *, uint64_t length, int32_t flags) {
  if (length > (uint64_t{1} << 62)) return nullptr;
  return (flags & WM_ZERO) ? calloc(1, length ? length : 1) : malloc(length ? length : 1);
}
void library_free(MemoryPool *, void *block, uint64_t, int32_t) {
  if (block != WM_EMPTY_BLOCK) free(block);
}
MemoryPool g_library_pool = [] {
  MemoryPool p{};
  p.allocate = library_allocate;
  p.free = library_free;
  p.tag_line = "host layer (C library)";
  return p;
}();

// Opens the terminal as the supervisor's open wrapper does: again after an
// interruption, once more after a stale handle, close-on-exec.
int open_terminal() {
  bool stale_retried = false;
  for (;;) {
    int fd = open(kTerminalPath, O_RDWR | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if (errno == ESTALE && !stale_retried) {
      stale_retried = true;
      continue;
    }
    return -1;
  }
}

}  // namespace

bool tasks_running() {
  const GCB *g = v_global_gcb_anchor;
  return g && g->task_block && g->task_block->main_task;
}

TCB *task_of(void *task) {
  if (!tasks_running()) return nullptr;
  TCB *t = vtalcblk(task ? task : reinterpret_cast<void *>(1), 0, nullptr);
  return t && t->handle == t ? t : nullptr;
}

MemoryPool *system_pool() {
  const GCB *g = v_global_gcb_anchor;
  MemoryPool *p = g && g->vm_gcb ? g->vm_gcb->keepl_pool : nullptr;
  return p ? p : &g_library_pool;
}

MemoryPool *result_pool(void *task) {
  if (!task) return system_pool();
  TCB *t = task_of(task);
  return t && t->task_pool ? t->task_pool : system_pool();
}

HostTaskBlock *running_scratch() {
  if (hxtatcb(nullptr) != 0) return nullptr;
  HostTaskBlock *b = hx_task_block(nullptr);
  return b && b->buffers[0] ? b : nullptr;
}

HostTaskBlock **own_block_cell(bool host) { return host ? &g_own_block : &g_own_path_block; }

bool preopened(int32_t descriptor) { return descriptor >= 0 && descriptor < 10 && g_preopen[descriptor]; }
int32_t last_preopened() { return g_lastopen; }

void *pool_alloc(MemoryPool *pool, uint64_t bytes, bool zero) {
  if (!pool) return nullptr;
  void *block = vmalloc_handler(pool, bytes ? bytes : 1, zero ? WM_ZERO : 0);
  return block == WM_EMPTY_BLOCK ? nullptr : block;
}

void pool_free(MemoryPool *pool, void *block, uint64_t bytes) {
  if (pool && block) vmfree_handler(pool, block, bytes ? bytes : 1, 0);
}

char *pool_copy(MemoryPool *pool, const char *text, int32_t length) {
  if (length < 0) return nullptr;
  auto *copy = static_cast<char *>(pool_alloc(pool, static_cast<uint64_t>(length) + 1, false));
  if (!copy) return nullptr;
  if (length > 0) memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  return copy;
}

void probe_inherited_descriptors() {
  g_lastopen = 0;
  for (int32_t fd = 0; fd < 10; ++fd) g_preopen[fd] = false;
  for (int32_t fd = 3; fd <= 9; ++fd) {
    // An open pipe answers ESPIPE: only EBADF means the slot is empty.
    if (lseek(fd, 0, SEEK_CUR) < 0 && errno == EBADF) continue;
    g_preopen[fd] = true;
    g_lastopen = fd;
  }
}

void apply_stdio(void *context) {
  double on = 0;
  if (wyrnget("STDIO", 5, 0, 0, 0, &on, context) < 0 || on == 0) return;
  static const struct {
    const char *option;
    const char *stream;
  } kStreams[] = {{"SYSIN", "__STDIN__"}, {"LOG", "__STDERR__"}, {"PRINT", "__STDOUT__"}};
  for (const auto &s : kStreams) {
    char buffer[1024];
    char *value = buffer;
    int32_t length = sizeof buffer;
    const int32_t name_length = static_cast<int32_t>(strlen(s.option));
    if (wyrcget(s.option, name_length, 0, 0, 0, &value, &length, context) < 0 || length != 0) continue;
    wyrcset(s.option, name_length, 0, 0, static_cast<int32_t>(kSourceRunTime | 1), s.stream,
            static_cast<int32_t>(strlen(s.stream)), context);
  }
}

void open_host_terminal(hx_state *s) {
  int fd = vvchecknoterminal(nullptr) ? -1 : open_terminal();
  s->terminal_fd = fd;
  s->terminal_name = fd >= 0 ? kTerminalPath : kNoTerminal;
  s->terminal_name_len = static_cast<int32_t>(fd >= 0 ? sizeof kTerminalPath - 1 : sizeof kNoTerminal - 1);
}

}  // namespace zyn::extio

using namespace zyn::extio;

extern "C" {

hx_state *hx_host_state(void) {
  GCB *g = v_global_gcb_anchor;
  return g && g->host_extio_block ? g->host_extio_block : &g_own_state;
}

HostFileHandle *hx_handle_list(void) { return hx_host_state()->handle_list; }

int32_t hxinitbc(void) {
  hx_state *s = hx_host_state();
  s->terminal_fd = -1;
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  probe_inherited_descriptors();
  if (!s->lock_manager)
    s->lock_manager = reinterpret_cast<LkmgrExtension *>(
        kernel_load_extension(kLockManager, sizeof kLockManager / sizeof kLockManager[0] - 1));
  return s->lock_manager ? 0 : -1;
}

int32_t hxinit(void) {
  hx_state *s = hx_host_state();
  if (s->lptype == 0) s->lptype = kHxLptypeSysv;
  apply_stdio(nullptr);
  open_host_terminal(s);
  return 0;
}

void hxterm(void) {
  hx_state *s = hx_host_state();
  for (HostFileHandle *h = s->handle_list; h;) {
    HostFileHandle *older = h->next;
    if (h->host_device == kHxDeviceDisk) hx_disk_close(h);
    h = older;
  }
  // Only a terminal hxinit opened is closed: a state that never saw hxinit
  // holds no descriptor of its own.
  if (s->terminal_fd >= 0 && s->terminal_name == kTerminalPath) {
    close(s->terminal_fd);
    s->terminal_fd = -1;
  }
  if (LkmgrExtension *lm = s->lock_manager) {
    s->lock_manager = nullptr;
    kernel_release_extension(&lm->header);
  }
}

}  // extern "C"
