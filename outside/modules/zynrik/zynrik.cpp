// Stand-in for ZYNRIK, the communications manager the dispatcher loads for
// the first open-type request. Its entry answers the operation record of
// four routines and makes its ledger the communications anchor; every
// request is counted by code and answered as the request asks. With
// ZYNRIK_ENTRY=none in the environment the entry answers no record.
//
// It is also the test driver of the remote link's access method: the
// driver codes of comms_standin.h load zynrlnk, enter it with a parameter
// block, queue the AMCB under "TCP" with the method options and start flags
// asked for, call its operation slots and unload it again.
#include <cstring>

#include "boot_communications.h"
#include "comms_standin.h"
#include "module_standin.h"
#include "rc_common.h"
#include "rlink_access_method.h"
#include "rlink_conversations.h"
#include "serve_applications.h"

namespace {

StandinCommsLedger g_ledger;

// The driver's one access method.
struct Driver {
  void *image;                      // the use made by loading zynrlnk
  void *amcb;
  RlinkConnectionBlock connection;
  RlinkDefinition definition;
  char service[8];
};
Driver g_driver;

constexpr char kAccessModule[] = "ZYNRLNK ";

int32_t unload();

// The manager's end also ends and unloads the driver's access method.
int32_t terminate() {
  ++g_ledger.terminates;
  unload();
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

uint8_t *amcb_bytes() { return static_cast<uint8_t *>(g_driver.amcb); }

int32_t install(StandinRlinkRequest *r) {
  if (g_driver.amcb) return RC_NOT_AVAILABLE;
  if (!g_driver.image && wiloadv(&g_driver.image, kAccessModule, 0, LOAD_ANY_COMPONENT, 0, r->owner_task) != 0) {
    g_driver.image = nullptr;
    return RC_NOT_AVAILABLE;
  }
  ComponentEntry entry = nullptr;
  if (viidb2g(static_cast<ImageUse *>(g_driver.image), &entry) != 0 || !entry) return RC_NOT_AVAILABLE;
  g_driver.connection.owner_task = r->owner_task;
  if (g_driver.connection.applications.owner != &g_driver.connection.applications &&
      wtqcret(&g_driver.connection.applications, "APPL", 0) != 0)
    return RC_NOT_AVAILABLE;
  memcpy(g_driver.connection.application, r->application, sizeof r->application);
  memcpy(g_driver.service, r->service, sizeof r->service);
  g_driver.definition = RlinkDefinition{g_driver.service, static_cast<int32_t>(sizeof g_driver.service)};
  void *slot = nullptr;
  RlinkParameterBlock parameters{&g_driver.connection, &slot};
  r->entered = 1;
  const int32_t rc = reinterpret_cast<RlinkEntry>(reinterpret_cast<void *>(entry))(nullptr, &parameters);
  if (rc != 0) {
    r->amcb = slot;  // stays null: the entry stores nothing on failure
    return rc;
  }
  g_driver.amcb = slot;
  memcpy(amcb_bytes() + kAmcbNameOffset, "TCP", 3);
  amcb_bytes()[kAmcbMethodOptionsOffset] = r->method_options;
  amcb_bytes()[kAmcbServerFlagsOffset] = r->server_flags;
  RlinkDefinition *definition = &g_driver.definition;
  memcpy(amcb_bytes() + kAmcbDefinitionOffset, &definition, sizeof definition);
  wtqadd(&g_ledger.access_methods, static_cast<TaskQueueElement *>(g_driver.amcb));
  r->amcb = g_driver.amcb;
  return 0;
}

void withdraw() {
  TaskQueueElement *e = static_cast<TaskQueueElement *>(g_driver.amcb);
  if (e) wtqrem(&g_ledger.access_methods, &e);
  g_driver.amcb = nullptr;
}

int32_t call_slot(StandinRlinkRequest *r) {
  if (!g_driver.amcb || r->slot < 0 || r->slot >= kRlinkSlots) return RC_NOT_AVAILABLE;
  RlinkOperation routine = nullptr;
  memcpy(&routine, amcb_bytes() + kAmcbVectorOffset + 8 * static_cast<size_t>(r->slot), sizeof routine);
  if (!routine) return RC_NOT_AVAILABLE;
  void *amcb = g_driver.amcb;
  // The access method's end frees the AMCB: it leaves the queue first.
  if (r->slot == kRlinkTerminate) withdraw();
  return routine(amcb);
}

// An access method still installed is ended first: its REB's exit routine
// lives in the module.
int32_t unload() {
  int32_t rc = 0;
  if (void *amcb = g_driver.amcb) {
    RlinkOperation end = nullptr;
    memcpy(&end, amcb_bytes() + kAmcbVectorOffset + 8 * kRlinkTerminate, sizeof end);
    withdraw();
    rc = end(amcb);
  }
  if (g_driver.image) widelet(static_cast<ImageUse *>(g_driver.image), 0);
  g_driver.image = nullptr;
  return rc;
}

int32_t drive(StandinRlinkRequest *r) {
  r->amcb = nullptr;
  r->entered = 0;
  switch (r->header.code) {
    case kRlinkDriverInstall:
      r->result = install(r);
      break;
    case kRlinkDriverCall:
      r->result = call_slot(r);
      r->amcb = g_driver.amcb;
      break;
    default:
      r->result = unload();
      break;
  }
  return r->result;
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
  if (r->code >= kRlinkDriverInstall && r->code <= kRlinkDriverUnload)
    return drive(static_cast<StandinRlinkRequest *>(record));
  if (r->code == kRlinkDriverApplication || r->code == kRlinkDriverServe)
    return zynrik::applications(g_driver.amcb, &g_driver.connection, static_cast<RlinkDriverApplicationRequest *>(record));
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
  if (g_ledger.access_methods.owner != &g_ledger.access_methods) wtqcret(&g_ledger.access_methods, "AMQ ", 0);
  vqssanc(&g_ledger);
  return &kOps;
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNRIK =
    zyn_component("zynrik  ", reinterpret_cast<ComponentEntry>(reinterpret_cast<void *>(&enter)), 1);
ZYN_STANDIN_COMPONENTS(pcn_ZYNRIK);
