// Stand-in for ZYNRIK, the communications manager the dispatcher loads for
// the first open-type request. Its entry answers the operation record of
// four routines and makes its ledger the communications anchor; every
// request is counted by code and answered as the request asks. With
// ZYNRIK_ENTRY=none in the environment the entry answers no record.
#include <cstring>

#include "boot_communications.h"
#include "comms_standin.h"
#include "module_standin.h"

namespace {

StandinCommsLedger g_ledger;

int32_t terminate() {
  ++g_ledger.terminates;
  return 0;
}

int32_t task_end(void *) {
  ++g_ledger.task_ends;
  return 0;
}

int32_t resource_end(void *) {
  ++g_ledger.resource_ends;
  return 0;
}

int32_t request(void *record) {
  auto *r = static_cast<StandinCommsRequest *>(record);
  int32_t opens = 0;
  if (r->code >= 0 && r->code <= kCommsLastOpenCode)
    opens = ++g_ledger.opens[r->code];
  else if (r->code == kCommsCloseCode)
    ++g_ledger.closes;
  else
    ++g_ledger.others;
  r->entries = g_ledger.entries;
  r->opens = opens;
  r->closes = g_ledger.closes;
  return r->answer;
}

const CommsManagerOps kOps = {&terminate, &task_end, &resource_end, &request};

const CommsManagerOps *enter(void *, const char *access_method, int64_t) {
  ++g_ledger.entries;
  memcpy(g_ledger.access_method, access_method, sizeof g_ledger.access_method);
  const char *mode = getenv("ZYNRIK_ENTRY");
  if (mode && strcmp(mode, "none") == 0) return nullptr;
  vqssanc(&g_ledger);
  return &kOps;
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNRIK =
    zyn_component("zynrik  ", reinterpret_cast<ComponentEntry>(reinterpret_cast<void *>(&enter)), 1);
ZYN_STANDIN_COMPONENTS(pcn_ZYNRIK);
