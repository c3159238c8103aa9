// Kernel messages: the text of a kernel status code, from the message
// module that holds the code's module number in the locale's message
// language, with English as the fallback. Each locale loads a module once,
// under its message lock, and keeps it in its message track.
#include "nls_internal.h"
#include "nls_locale.h"

namespace zyn::nls {

namespace {

constexpr uint32_t kMessageSpace = 0x3FC000;  // bits 14-21 all set: the code names a message
constexpr int kModuleNameLength = 6;

bool ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
char32_t lower_ascii(char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; }

// "t", N / 260, a letter for (N mod 260) / 10, N mod 10, then the language.
void module_name(uint32_t module, const char32_t language[2], char32_t name[kModuleNameLength]) {
  name[0] = U't';
  name[1] = U'0' + module / 260;
  name[2] = U'a' + (module % 260) / 10;
  name[3] = U'0' + module % 10;
  name[4] = language[0];
  name[5] = language[1];
}

// The track's module of that name, loaded and added under the lock when
// it is not there yet. Null with *status 0 when the module cannot be
// loaded; null with the status when the lock or the track fails.
TKInstance *find_or_load(TKLocale *locale, const char32_t name[kModuleNameLength], TKStatus *status) {
  constexpr uint64_t key_bytes = kModuleNameLength * sizeof(char32_t);
  TKList *track = locale->msg_track;
  if (TKListEntry *e = track->find(track, 0, 0, name, key_bytes)) return static_cast<TKInstance *>(e->object);
  TKMutex *lock = locale->msg_lock;
  if (TKStatus rc = lock->lock(lock, 1, 1)) {
    *status = rc;
    return nullptr;
  }
  TKInstance *module = nullptr;
  if (TKListEntry *e = track->find(track, 0, 0, name, key_bytes)) {
    module = static_cast<TKInstance *>(e->object);
  } else {
    TKHandle *h = nls_kernel(locale->nls);
    module = h ? h->load_extension(h, name, kModuleNameLength, nullptr) : nullptr;
    if (module && !track->insert(track, 0, 0, module, 0, name, key_bytes, 0)) {
      lock->unlock(lock);
      module->release(module);
      *status = TK_E_TRACKADD;
      return nullptr;
    }
  }
  lock->unlock(lock);
  return module;
}

}  // namespace

}  // namespace zyn::nls

extern "C" {

// The status of the message module's message operation for the code
// (0: the module delivered the message into `argument`, an
// NLSMessageRequest), tried in the locale's message language and then in
// English. Code 0 stands for TK_E_NOCODE; a code outside the message space
// gives TK_E_NOMESSAGE, and TK_E_NOMSGMODULE when no module could be found.
// A language that is not two letters is never part of a module name.
TKStatus NLSGetTKMsg(TKLocale *locale, int32_t code, void *argument) {
  using namespace zyn::nls;
  if (!locale || !locale->msg_track || !locale->msg_lock) return TK_E_INVALID;
  uint32_t c = code == 0 ? static_cast<uint32_t>(TK_E_NOCODE) : static_cast<uint32_t>(code);
  if ((c & kMessageSpace) != kMessageSpace) return TK_E_NOMESSAGE;
  uint32_t module = ((c >> 22) & 0xFF) * 8 + ((c >> 11) & 0x7);
  int32_t number = static_cast<int32_t>(c & 0x7FF);

  const char32_t *own = reinterpret_cast<const char32_t *>(locale->record + NLS_REC_MSG_LANGUAGE);
  char32_t languages[2][2] = {{lower_ascii(own[0]), lower_ascii(own[1])}, {U'e', U'n'}};
  bool own_usable = ascii_letter(own[0]) && ascii_letter(own[1]) &&
                    !(languages[0][0] == U'e' && languages[0][1] == U'n');
  TKStatus status = TK_E_NOMSGMODULE;
  for (int attempt = own_usable ? 0 : 1; attempt < 2; ++attempt) {
    char32_t name[kModuleNameLength];
    module_name(module, languages[attempt], name);
    TKStatus failure = TK_OK;
    TKInstance *m = find_or_load(locale, name, &failure);
    if (failure) return failure;
    auto op = m ? *reinterpret_cast<NLSMessageOp *>(reinterpret_cast<uint64_t *>(m) + NLS_MESSAGE_OP_WORD) : nullptr;
    if (!op) {
      status = TK_E_NOMSGMODULE;
      continue;
    }
    status = op(number, argument);
    if (status == TK_OK) return TK_OK;
  }
  return status;
}

}  // extern "C"
