// A minimal kernel extension built from the kernel helper library alone:
// it defines no tkextent of its own, so the kernel can load it only if the
// library's tkextent is exported. Its instance reports which handle the
// extension's own Exported_TKHandle holds.
#include "kernelhelp.h"

namespace {

struct ProbeInstance {
  TKInstance header;
  TKHandle *(*handle_seen)(void);  // word 7: the extension's Exported_TKHandle
};

ProbeInstance instance;

TKStatus version_3_1_1(TKInstance *, uint64_t *major, uint64_t *minor, uint64_t *patch) {
  *major = 3;
  *minor = 1;
  *patch = 1;
  return TK_OK;
}

TKStatus destroy(TKInstance *) { return TK_OK; }

TKHandle *handle_seen() { return Exported_TKHandle; }

}  // namespace

extern "C" QKRN_EXPORT TKInstance *khprobe(TKHandle *h, TKJournal *) {
  instance = ProbeInstance{};
  instance.header.tag = TK_TAG;
  instance.header.req_version = version_3_1_1;
  instance.header.version = version_3_1_1;
  instance.header.handle = Exported_TKHandle;  // what the kernel handed to tkextent
  instance.header.destroy = destroy;
  instance.handle_seen = handle_seen;
  (void)h;
  return &instance.header;
}
