// A kernel message module: a kernel extension whose message operation
// (instance word 10, called with no instance argument as (message number,
// request)) copies the text of one message of its module, in its language,
// into the caller's NLSMessageRequest. Which module and language this
// object is, and its create entry's name, are given by the build.
#include <cstring>

#include "../stand_in_instance.h"
#include "message_texts.h"
#include "nls_locale.h"

#define ZYN_STRINGIFY2(x) #x
#define ZYN_STRINGIFY(x) ZYN_STRINGIFY2(x)

namespace {

struct ModuleInstance {
  TKInstance header;
  uint64_t reserved7[3];
  NLSMessageOp message;
};
static_assert(offsetof(ModuleInstance, message) == NLS_MESSAGE_OP_WORD * 8);

// 0 with the text (cut to the capacity) and its lengths; TK_E_NOMESSAGE
// for a number the module has no text for; TK_E_INVALID for a null
// request or a request with capacity but no text buffer.
TKStatus message(int32_t number, void *argument) {
  auto *request = static_cast<NLSMessageRequest *>(argument);
  if (!request || (request->capacity && !request->text)) return TK_E_INVALID;
  int count = 0;
  const zyn::tkmsg::MessageText *table =
      zyn::tkmsg::texts(ZYN_MSG_MODULE, ZYN_STRINGIFY(ZYN_MSG_LANGUAGE), &count);
  for (int i = 0; i < count; ++i) {
    if (table[i].number != number) continue;
    uint64_t n = 0;
    while (table[i].text[n]) ++n;
    uint64_t copied = n < request->capacity ? n : request->capacity;
    if (copied) memcpy(request->text, table[i].text, copied * sizeof(char32_t));
    request->length = copied;
    request->needed = n;
    return TK_OK;
  }
  return TK_E_NOMESSAGE;
}

struct Owned {
  ModuleInstance instance;
  TKPool *pool;
};

}  // namespace

extern "C" {

QKRN_EXPORT TKInstance *ZYN_MSG_ENTRY(TKHandle *h, TKJournal *jnl) {
  Owned *o = zyn::stand_in::create<Owned>(h, jnl, "message module pool");
  if (!o) return nullptr;
  o->instance.message = message;
  return &o->instance.header;
}

}  // extern "C"
