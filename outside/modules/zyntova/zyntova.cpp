// Stand-in for ZYNTOVA, the second communications module: its entry hands
// back the request and terminate routines; code 101 opens, 102 closes, and
// each request is answered as it asks. ZYNTOVA_ENTRY=<code> makes the entry
// answer that code and no record.
#include "boot_communications.h"
#include "comms_standin.h"
#include "module_standin.h"

namespace {

int32_t g_entries, g_opens, g_closes;

int32_t request(void *record) {
  auto *r = static_cast<StandinCommsRequest *>(record);
  if (r->code == kCommsSecondOpenCode) ++g_opens;
  if (r->code == kCommsSecondCloseCode) ++g_closes;
  r->entries = g_entries;
  r->opens = g_opens;
  r->closes = g_closes;
  return r->answer;
}

int32_t terminate() { return 0; }

CommsSecondOps g_ops = {&request, &terminate};

int32_t enter(void *, CommsSecondOps **result) {
  ++g_entries;
  if (getenv("ZYNTOVA_ENTRY")) {
    *result = nullptr;
    return standin_env_number("ZYNTOVA_ENTRY", 0);
  }
  *result = &g_ops;
  return 0;
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNTOVA =
    zyn_component("zyntova ", reinterpret_cast<ComponentEntry>(reinterpret_cast<void *>(&enter)), 1);
ZYN_STANDIN_COMPONENTS(pcn_ZYNTOVA);
