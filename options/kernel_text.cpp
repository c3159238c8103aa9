// Option values on their way to the kernel: converted to kernel text
// through the national-language extension the kernel loaded, and written
// to the kernel registry. Converted copies may hold secrets (a private
// key's password), so they are wiped before their storage is freed.
#include <cstring>

#include "base_gcb.h"
#include "nls.h"
#include "nls_session_access.h"
#include "option_engine.h"
#include "rc_common.h"
#include "rc_nls.h"
#include "rc_options.h"

namespace zyn::options {
namespace {

constexpr int32_t kHostEncoding = 29;
// No option value comes near this many characters; a longer one is refused
// before its size is computed.
constexpr int32_t kMostCharacters = 1 << 24;

bool converted(TKStatus st) { return st == TK_OK || st == NLS_S_CONVERTED || st == NLS_S_SUBSTITUTED; }

}  // namespace

TKHandle *kernel_handle() {
  GCB *g = v_global_gcb_anchor;
  return g ? g->tk_handle : nullptr;
}

TranscodingBlock *session_block() {
  GCB *g = v_global_gcb_anchor;
  return g ? g->transcoding_block : nullptr;
}

int32_t session_base_encoding() {
  const TranscodingBlock *tb = session_block();
  return tb && tb->base_encoding > 0 ? tb->base_encoding : kEncAscii;
}

int32_t kernel_text(const char *text, int32_t length, int32_t from, char32_t *out, uint64_t room,
                    uint64_t *written) {
  *written = 0;
  if (length < 0 || (length > 0 && !text)) return RC_NO_TEXT_CONVERSION;
  TKHandle *h = kernel_handle();
  auto *nls = nls_extension(h);
  TranscodePipeline *tp = nls ? nls->NLSTPCreateToTKChar(nls, from, 0, nullptr) : nullptr;
  if (!tp) return RC_NO_TEXT_CONVERSION;
  TKStatus st = length > 0 ? tp->transcode(tp, text, static_cast<uint64_t>(length), out, room, written, 0) : TK_OK;
  nls->NLSTPDestroy(tp);
  if (!converted(st) || *written > room) {
    *written = 0;
    return RC_NO_TEXT_CONVERSION;
  }
  return 0;
}

int32_t host_to_kernel_text(const char *value, int32_t length, KernelText *out) {
  *out = KernelText{};
  if (length < 0) return RC_NO_TEXT_CONVERSION;
  if (length > kMostCharacters) return RC_NOMEM;
  TKHandle *h = kernel_handle();
  auto *nls = nls_extension(h);
  if (!nls || !nls->NLSTPCreateToTKChar) return RC_NO_TEXT_CONVERSION;
  const size_t bytes = (static_cast<size_t>(length) + 1) * sizeof(char32_t);
  auto *text = static_cast<char32_t *>(context_alloc(nullptr, bytes));
  if (!text) return RC_NOMEM;
  uint64_t written = 0;
  if (kernel_text(value, length, kHostEncoding, text, bytes - sizeof(char32_t), &written) != 0) {
    explicit_bzero(text, bytes);
    context_free(nullptr, text, bytes);
    return RC_NO_TEXT_CONVERSION;
  }
  out->characters = written / sizeof(char32_t);
  text[out->characters] = 0;
  out->text = text;
  out->bytes = bytes;
  return 0;
}

void free_kernel_text(KernelText *text) {
  if (text->text) {
    explicit_bzero(text->text, text->bytes);
    context_free(nullptr, text->text, text->bytes);
  }
  *text = KernelText{};
}

bool registry_set_text(const char32_t *key, uint64_t key_length, const char32_t *text, uint64_t bytes) {
  TKHandle *h = kernel_handle();
  return h && h->registry_set && h->registry_set(h, key, key_length, 1, TK_REG_TEXT, text, bytes, 0, 0) == TK_OK;
}

}  // namespace zyn::options
