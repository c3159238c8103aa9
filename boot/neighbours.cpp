// The supervisor fills the hook tables through which lower layers reach
// higher ones (the memory manager's fatal errors, the utility routines'
// traceback and abort, the option services' calls into the task manager,
// library I/O and the supervisor). Boot is the one layer that sees every
// service, so every table is filled here, before any service starts.
#include <cstdio>
#include <cstring>

#include "boot_images.h"
#include "images_internal.h"
#include "children_services.h"
#include "boot_thief.h"
#include "boot_trace.h"
#include "extio_host.h"
#include "codegen_services.h"
#include "extio_files.h"
#include "extio_members.h"
#include "extio_services.h"
#include "libio_services.h"
#include "boot_trace.h"
#include "base_vagc.h"
#include "memory_services.h"
#include "memory_snapshots.h"
#include "options_display.h"
#include "options_messages.h"
#include "options_services.h"
#include "programs_services.h"
#include "boot_supervisor.h"
#include "supervisor_area.h"
#include "boot_rtm.h"
#include "tasks_attention.h"
#include "tasks_monitor.h"
#include "tasks_sem.h"
#include "tasks_services.h"
#include "tasks_traceback.h"
#include "rc_image.h"
#include "util_services.h"
#include "util_sort.h"

namespace {

// wiloadv's third argument for a system task's sub-image.
constexpr int64_t kSystemTaskLoad = 0x100;

const VyHostServices kHostServices = {
    hx_expand_path, hx_expand_path_free, hx_build_path, hx_split_path, hx_disk_open,   hx_disk_close,
    hx_disk_read,   hx_disk_write,       hx_disk_fsize, hx_disk_is_dir, hx_disk_exist, hx_disk_unique,
    hx_disk_access, hx_disk_stat,        hx_pipe_open,  hx_pipe_write,  hx_pipe_close, hazynrt,
    vacrash_no_tb,  hx_disk_is_file};

// The memory reports' files (the snapshot dump's and the task manager's
// WMSNAP file) are logical names opened for output through external I/O,
// one record per line.
int32_t open_report_file(void **file, const char *name, REB *reb) {
  XioOpenRequest request{};
  request.omode = 0x92;
  request.recfm = 1;
  request.lrecl = 127;
  request.hostbag = nullptr;
  request.aux = 1;
  FCB *opened = nullptr;
  const int32_t rc = wxopen(&opened, name, reb, &request);
  if (rc == 0) *file = opened;
  return rc;
}

REB *running_reb() {
  TCB *t = ht_get_thread_tcb();
  if (!t) t = vtmain();
  return t ? t->current_reb : nullptr;
}

}  // namespace

extern "C" void vv_fill_neighbours(void) {
  VmNeighbours vm{};
  vm.running_task = [] { return static_cast<void *>(ht_get_thread_tcb()); };
  vm.task_pools = [](void *task) { return &static_cast<TCB *>(task)->memory_block; };
  vm.reb_pools = [](void *reb) { return &static_cast<REB *>(reb)->pools; };
  vm.task_class = [](void *task) { return static_cast<uint32_t>(static_cast<TCB *>(task)->class_flags); };
  vm.fatal = wynever;
  vm.crash = [](MemoryPool *, const char *) {
    vacrash();
    vy_crash_path();
  };
  vm.task_pool = [](void *task) { return static_cast<TCB *>(task)->task_pool; };
  // Before the image manager has its use cells (tasks made early in the
  // start-up) a routine is handed out without a pin: the supervisor's own
  // image never goes away.
  vm.pin_routine = [](void *routine, void **out, void *task) {
    GCB *g = v_global_gcb_anchor;
    auto *image = static_cast<PIDB *>(v_global_pidb_anchor);
    if (!image || !g || !g->image_block || !g->image_block->use_pool) {
      *out = routine;
      return 0;
    }
    return vid2g(routine, out, task, image);
  };
  vm.end_task = [](void *task, int32_t code) { wtdelet(task, code, 0); };
  vm.meminc = [](void *task, uint64_t bytes) { vtumeminc(task, bytes); };
  vm.memdec = [](void *task, uint64_t bytes) { vtumemdec(task, bytes); };
  vm.trace_next = vttrc_next;
  vm.frame_function = [](const ZynTbFrame *f) { return f->function; };
  vm.frame_pc = [](const ZynTbFrame *f) { return f->pc; };
  vm.frame_label = [](const ZynTbFrame *f, char *out, size_t room) {
    char label[kTracebackLabelBytes];
    snprintf(out, room, "%s", zyntb_label(label, f));
  };
  vm.task_name = [](void *task, char name[8]) { memcpy(name, static_cast<TCB *>(task)->short_name, 8); };
  vm.varthst = varthst;
  vm.vartcor = vartcor;
  vm.vartuse = vartuse;
  vm_set_neighbours(&vm);

  // The memory reports.
  VmSnapshotServices snap{};
  snap.next_task = [](void *task) -> void * {
    TCB *main = vtmain();
    if (!task) return main;
    TCB *next = static_cast<TCB *>(task)->ring_next;
    return next == main ? nullptr : next;
  };
  snap.task_facts = [](void *task, VmTaskFacts *out) {
    const TCB *t = static_cast<const TCB *>(task);
    out->stack_start = reinterpret_cast<uintptr_t>(t->stack_base);
    out->stack_end = out->stack_start + t->stack_size;
    memcpy(out->short_name, t->short_name, 8);
    out->pool = t->task_pool;
  };
  snap.next_image = [](const void *image) -> const void * {
    const GCB *g = v_global_gcb_anchor;
    if (!image) return g && g->image_block ? g->image_block->loaded : nullptr;
    return static_cast<const PIDB *>(image)->older;
  };
  snap.image_facts = [](const void *image, VmImageFacts *out) {
    const PIDB *p = static_cast<const PIDB *>(image);
    memcpy(out->name, p->name, 8);
    out->code_start = p->text_start;
    out->code_end = p->text_end;
    out->data_start = p->data_size ? p->data_address : 0;
    out->data_end = p->data_size ? p->data_address + p->data_size : 0;
  };
  snap.log_reb = []() -> void * { return running_reb(); };
  snap.reb_name = [](void *reb, char name[8]) { memcpy(name, static_cast<REB *>(reb)->short_name, 8); };
  snap.wmsnap_file = []() -> void * {
    const GCB *g = v_global_gcb_anchor;
    return g && g->task_block ? g->task_block->wmsnap_file : nullptr;
  };
  snap.open_output = [](void **file, const char name[8]) { return open_report_file(file, name, running_reb()); };
  snap.write_record = [](void *file, const char *bytes, int64_t length, int32_t action) {
    return wxwrite(static_cast<FCB *>(file), bytes, length, action);
  };
  snap.close_file = [](void *file) { return wxclose(static_cast<FCB *>(file)); };
  vm_set_snapshot_services(&snap);

  VtNeighbours vt{};
  vt.terminate = vaterm;
  vt.exit_now = haexit;
  vt.crash = vacrash;
  vt.crash_begin = va_crash_begin;
  vt.image_info = [](void *image, TaskAttributes *out) { return wiinfo(static_cast<ImageUse *>(image), out); };
  // A task's entry is called with its argument count and vector. The image
  // manager keeps every entry under one type; a task image's entry was
  // written for the task form, so it is passed on through the untyped
  // function pointer the language provides for such hand-overs.
  vt.image_entry = [](void *image, TaskEntry *out) {
    ComponentEntry entry = nullptr;
    int32_t rc = viidb2g(static_cast<ImageUse *>(image), &entry);
    *out = reinterpret_cast<TaskEntry>(reinterpret_cast<void (*)(void)>(entry));
    return rc;
  };
  vt.image_cntlc = [](void *image) { return vigcntlc(static_cast<ImageUse *>(image)); };
  int32_t (*const reb_end_hooks[])(void *) = {
      vqrterm, vxrterm, [](void *reb) { return virterm(static_cast<REB *>(reb)); }, vcrterm, wrrterm, vmrterm};
  for (size_t i = 0; i < sizeof reb_end_hooks / sizeof reb_end_hooks[0]; ++i) vt.reb_end_hooks[i] = reb_end_hooks[i];
  vt.hgexcept = hgexcept;
  vt.expand_path = hx_expand_path;
  vt.expand_path_free = hx_expand_path_free;
  vt.name_image = [](const char *name, TaskEntry entry, void *control_record) {
    // A system task made again (the event task, WORKTASK) keeps its image.
    int32_t rc = viname(name, reinterpret_cast<ComponentEntry>(reinterpret_cast<void (*)(void)>(entry)),
                        control_record, static_cast<PIDB *>(v_global_pidb_anchor));
    return rc == RC_IMAGE_NAME_TAKEN ? 0 : rc;
  };
  vt.load_image = [](void **image, const char *name, void *task) { return wiloadv(image, name, kSystemTaskLoad, 1, 0, task); };
  vt.start_hooks[0] = vmtinit;
  vt.start_hooks[1] = vxtinit;
  vt.start_hooks[2] = vctinit;
  vt.start_hooks[3] = wrtinit;
  int32_t (*const end_hooks[])(void *) = {vxtterm, vctterm, vqtterm, vitterm, whtterm, [](void *task) {
                                                 wrtterm(task);
                                                 return 0;
                                               },
                                               wktterm, vmtterm};
  for (size_t i = 0; i < sizeof end_hooks / sizeof end_hooks[0]; ++i) vt.end_hooks[i] = end_hooks[i];
  // The WMSNAP file, opened the way the snapshot dump opens its files.
  vt.open_output = open_report_file;
  vt.close_file = [](void *file) { wxclose(static_cast<FCB *>(file)); };
  vt.child_check = hzchkcld;
  vt.child_cleanup = wzclnwt;
  vt.child_wait = hzwait;
  vt_set_neighbours(&vt);
  zyn::tasks::monitor_set_rtm_command(rtm_cmd);
  zyn::tasks::monitor_set_rtmwqs_command(rtmwqs_cmd);

  // External and library I/O retry an open or a write that met a shortage
  // of descriptors or disk space through the thief, and report what they do
  // to host files to the resource trace.
  const XioHooks xio_hooks{varthnc, vartrct};
  vx_set_hooks(&xio_hooks);
  // Directory listings know library members by their extensions.
  vx_set_type_engine_lookup(vc_ext_to_type_engine);
  // Library I/O writes its WCIO lines through the developer trace.
  VcTraceWriters library_trace{vatrace};
  vc_swap_trace_writers(&library_trace);

  VzNeighbours vz{};
  vz.traceback = vttrcbk;
  vz.abort_process = habort;
  vz.install_module = wiinstl;
  vz.time_of_day = vtutod;
  // Process-wide blocks live in the main task's pool (task handle 1).
  vz.process_storage = [](uint64_t length, void **pool) -> void * {
    auto *p = static_cast<MemoryPool *>(vtheap(reinterpret_cast<void *>(1)));
    *pool = p;
    return p ? vmalloc_handler(p, length, WM_ZERO) : nullptr;
  };
  vz.release_storage = [](void *pool, void *block, uint64_t length) {
    if (pool) vmfree_handler(static_cast<MemoryPool *>(pool), block, length, 0);
  };
  vz.record_code = wradle;
  vz.served_vector = zyn::boot::served_vector;
  vz_set_neighbours(&vz);
  vv_fill_transcoding_neighbours();

  VsNeighbours vs{};
  vs.load_module = [](void **use, const char *name, int32_t type) {
    return wiloadv(use, name, 0, type, 0, reinterpret_cast<void *>(1));
  };
  vs.module_entry = [](void *use, ComponentEntry *entry) { return viidb2g(static_cast<ImageUse *>(use), entry); };
  vs.release_module = [](void *use) { return widelet(static_cast<ImageUse *>(use), 0); };
  vs_set_neighbours(&vs);

  VyNeighbours vy{};
  vy.log_error = vtlogerrmsg;
  vy.crash = vacrash;
  vy.timing = vtptime;
  vy.member_edit = vcsxrtn;
  vy.cde = vacde;
  vy.rtm = vartm;
  vy.terminate = vaterm;
  vy.task_scratch = hxtatcb;
  vy.task_block = hx_task_block;
  vy.portable_callback_rows = pkt_cb_routines;
  vy.host_callback_rows = box_cb_routines;
  vy.host = &kHostServices;
  vy.task_pool = [] { return vtheap(reinterpret_cast<void *>(1)); };
  vy.poll = wtpoll;
  vy.host_command = wzoscmd;
  vy_set_neighbours(&vy);

  VkNeighbours vk{wxexstl, wxasgn, wxdasgn, wxdopen, wxdclos, wxmopen, wxinfo, wxr2pos, wxpoint, wxread, wxmclos,
                  wtsini, vtsgt, [](TaskSemaphore *s) { vtsfr(s); }};
  vk_set_neighbours(&vk);

  VuNeighbours vu{};
  vu.preset_response = [] {
    TaskManagerBlock *b = v_global_gcb_anchor->task_block;
    return b ? static_cast<int32_t>(b->cntlc_bytes[kCntlcCurrentResponse]) : 0;
  };
  vu.cntlc_trace = [](int32_t counters[4]) {
    TaskManagerBlock *b = v_global_gcb_anchor->task_block;
    if (!b) return 0;
    counters[0] = b->cntlc_words[kCntlcInterval];
    counters[1] = b->cntlc_words[kCntlcIntervalCountdown];
    counters[2] = b->cntlc_words[kCntlcEnd];
    counters[3] = b->cntlc_words[kCntlcRemaining];
    return static_cast<int32_t>(b->flags);
  };
  vu.defer_begin = vt_defer_deletion;
  vu.defer_end = vt_resume_deletion;
  vu.stdin_ready = vtpstdin;
  vu.wait_readable = [](int32_t descriptor) {
    ECB ecb{};
    if (vt_fd_register(descriptor, &ecb, 1) != 0) return;
    ECB *vector[1] = {&ecb};
    int32_t index = 0;
    wtgwait(&index, 1, 1, vector);
  };
  vu.install = wiinstl;
  vu.find_module = [](const char *name, int32_t *length) { return hipath(name, length, nullptr, 1, nullptr); };
  vu_set_neighbours(&vu);

  VgNeighbours vg{};
  vg.install_module = wiinstl;
  vg.export_vector = [](int64_t d, void **vector, void *image) { return hiexprt(d, vector, static_cast<PIDB *>(image)); };
  vg.withdraw_vector = wideprt;
  vg_set_neighbours(&vg);
}
