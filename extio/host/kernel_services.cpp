// The threaded kernel as file I/O uses it (see extio_kernel.h). Nothing else
// in external or library I/O calls through the kernel handle.
#include "extio_kernel.h"

#include "base_gcb.h"
#include "outside_wardex.h"
#include "rc_kernel.h"
#include "tasks_tcb.h"
#include "util_transcoding.h"

namespace zyn::extio {

namespace {

// Room for the current user's name: the 4,096 bytes the security extension
// is given, in characters.
constexpr int64_t kUserNameCharacters = 4096 / 4;

}  // namespace

// Looked up on every call, not cached, so a handle placed in the global block later replaces the
// exported one from then on. The result is tested for null by kernel_load_extension and
// kernel_default_pool.
TKHandle *kernel_handle() {
  const GCB *g = v_global_gcb_anchor;
  if (g && g->tk_handle) return g->tk_handle;
  return Exported_TKHandle;
}

// The length counts characters without a terminator: hxinitbc passes 5 for "lkmgr". Null covers
// both a kernel that cannot load and a failed load; hxinitbc turns it into -1.
TKInstance *kernel_load_extension(const char32_t *name, uint64_t length) {
  TKHandle *h = kernel_handle();
  if (!h || !h->load_extension || !name) return nullptr;
  return h->load_extension(h, name, length, nullptr);
}

// The caller's pointer is left as it was, so hxterm clears its own field before calling this.
void kernel_release_extension(TKInstance *instance) {
  if (instance && instance->release) instance->release(instance);
}

NLSExtension *kernel_nls() {
  TKHandle *h = kernel_handle();
  return nls_extension(h);
}

// The caller owns the pipeline and gives it back through kernel_dispose, as kernel_path does.
TranscodePipeline *kernel_pipeline_to_text(int32_t encoding) {
  NLSExtension *nls = kernel_nls();
  if (!nls || !nls->NLSTPCreateToTKChar) return nullptr;
  return nls->NLSTPCreateToTKChar(nls, encoding, 0, nullptr);
}

// Both `bytes` and `capacity` are byte counts, even when one side holds 4-byte characters.
TKStatus kernel_convert(TranscodePipeline *pipeline, const void *source, uint64_t bytes, void *out,
                        uint64_t capacity, uint64_t *written) {
  if (!pipeline || !pipeline->transcode || !written) return TK_E_INVALID;
  return pipeline->transcode(pipeline, source, bytes, out, capacity, written, 0);
}

void kernel_dispose(TranscodePipeline *pipeline) {
  if (!pipeline) return;
  // Released through the instance that made it (kernel.md D18), which may
  // differ from the handle's present one.
  NLSExtension *owner = pipeline->nls ? pipeline->nls : kernel_nls();
  if (owner && owner->NLSTPDestroy) owner->NLSTPDestroy(pipeline);
}

int32_t kernel_path_encoding() { return NLS_CEI_LATIN1; }

// `capacity` is in bytes but `characters` in characters: "/tmp" converts to 16 bytes and is
// reported as 4. No terminator is added here.
int32_t kernel_path(const char *path, int32_t length, char32_t *out, uint64_t capacity, int64_t *characters) {
  if (characters) *characters = 0;
  if (!path || length < 0 || !out || !characters) return -1;
  TranscodePipeline *pipeline = kernel_pipeline_to_text(kernel_path_encoding());
  if (!pipeline) return -1;
  uint64_t written = 0;
  // An empty path skips the conversion and succeeds with 0 characters, though it still needs a
  // pipeline.
  TKStatus status = length == 0 ? TK_OK
                                : kernel_convert(pipeline, path, static_cast<uint64_t>(length), out, capacity, &written);
  // Disposed before the status is looked at, so a failed conversion releases it too.
  kernel_dispose(pipeline);
  // Refuses a count that overruns `out` or ends inside a character.
  if (status != TK_OK || written > capacity || written % sizeof(char32_t) != 0) return -1;
  *characters = static_cast<int64_t>(written / sizeof(char32_t));
  return 0;
}

TKPool *kernel_default_pool() {
  TKHandle *h = kernel_handle();
  return h ? h->default_pool : nullptr;
}

// Needs the task block's security provider and pipeline, so it answers -1 without a task block.
// The pipeline is borrowed and must not be disposed here.
int32_t kernel_user_name(char *out, int32_t capacity, int32_t *length) {
  if (length) *length = 0;
  const GCB *g = v_global_gcb_anchor;
  const TaskManagerBlock *tm = g ? g->task_block : nullptr;
  auto *wx = tm ? static_cast<WardexExtension *>(tm->security_provider) : nullptr;
  auto *from_text = tm ? static_cast<TranscodePipeline *>(tm->from_kernel_text) : nullptr;
  if (!wx || !wx->user_name || !from_text || !from_text->transcode || !out || capacity < 0 || !length) return -1;
  char32_t name[kUserNameCharacters];
  // Room on the way in, the name's length on the way out; the range check below keeps the
  // conversion inside `name`.
  int64_t characters = kUserNameCharacters;
  if (wx->user_name(wx, nullptr, nullptr, name, &characters, 0) != TK_OK || characters < 0 ||
      characters > kUserNameCharacters)
    return -1;
  uint64_t written = 0;
  if (from_text->transcode(from_text, name, static_cast<uint64_t>(characters) * sizeof(char32_t), out,
                           static_cast<uint64_t>(capacity), &written, 0) != TK_OK ||
      written > static_cast<uint64_t>(capacity))
    return -1;
  *length = static_cast<int32_t>(written);
  return 0;
}

}  // namespace zyn::extio
