// A kernel extension for the loader's tests, built once per behaviour under
// the name EXT_NAME. The behaviour is chosen at build time:
//   EXT_NO_TAG, EXT_NULL, EXT_WRONG_HANDLE, EXT_NO_ENTRY: refusals;
//   EXT_REQ_MAJOR/MINOR/PATCH: the kernel version it requires;
//   EXT_NESTED: a name it loads from its create entry.
// Counters are exported so that a test can read them with dlsym.
#include <qkrn.h>

#define EXPORT extern "C" __attribute__((visibility("default")))
#define STR2(x) #x
#define STR(x) STR2(x)

TKHandle *Exported_TKHandle;

#define EXPORTED_DATA __attribute__((visibility("default")))
extern "C" {
EXPORTED_DATA int testext_created;
EXPORTED_DATA int testext_destroyed;
EXPORTED_DATA TKInstance *testext_nested;
EXPORTED_DATA TKJournal *testext_journal;
}

namespace {

#ifndef EXT_REQ_MAJOR
#define EXT_REQ_MAJOR 3
#define EXT_REQ_MINOR 1
#define EXT_REQ_PATCH 1
#endif

[[maybe_unused]] TKInstance g_instance;

[[maybe_unused]] TKStatus required(TKInstance *, uint64_t *major, uint64_t *minor, uint64_t *patch) {
  *major = EXT_REQ_MAJOR;
  *minor = EXT_REQ_MINOR;
  *patch = EXT_REQ_PATCH;
  return TK_OK;
}

[[maybe_unused]] TKStatus version(TKInstance *, uint64_t *major, uint64_t *minor, uint64_t *patch) {
  *major = 1;
  *minor = 0;
  *patch = 0;
  return TK_OK;
}

[[maybe_unused]] TKStatus destroy(TKInstance *inst) {
  ++testext_destroyed;
#ifdef EXT_NESTED
  if (testext_nested) testext_nested->release(testext_nested);
  testext_nested = nullptr;
#endif
  return 0x1234;  // the loader hands this back from the last release
}

}  // namespace

EXPORT void tkextent(TKHandle *h) { Exported_TKHandle = h; }

#ifndef EXT_NO_ENTRY
EXPORT TKInstance *EXT_NAME(TKHandle *h, TKJournal *jnl) {
  ++testext_created;
  testext_journal = jnl;
#ifdef EXT_NULL
  return nullptr;
#endif
  g_instance = TKInstance{};
#ifndef EXT_NO_TAG
  g_instance.tag = TK_TAG;
#endif
  g_instance.req_version = required;
  g_instance.version = version;
  g_instance.handle = h;
#ifdef EXT_WRONG_HANDLE
  g_instance.handle = reinterpret_cast<TKHandle *>(&g_instance);
#endif
  g_instance.destroy = destroy;
#ifdef EXT_NESTED
  static const char nested[] = STR(EXT_NESTED);
  char32_t name[32];
  uint64_t n = 0;
  while (nested[n]) {
    name[n] = static_cast<char32_t>(nested[n]);
    ++n;
  }
  testext_nested = h->load_extension(h, name, n, jnl);
#endif
  return &g_instance;
}
#endif
