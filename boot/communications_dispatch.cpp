// The communications dispatcher: `vqrqst` loads the manager module ZYNRIK
// for the first open-type request, forwards every request to it and ends
// its use when the last user closes; requests above 99 go to the second
// module ZYNTOVA the same way (`vqrdmm`). A module that cannot be loaded or
// entered leaves the block as it was and answers RC_COMMS_UNAVAILABLE.
#include <cstring>

#include "boot_communications.h"
#include "boot_images.h"
#include "rc_comms.h"

namespace zyn::boot {
namespace {

constexpr char kManagerName[] = "ZYNRIK  ";
constexpr char kSecondName[] = "ZYNTOVA ";
constexpr int64_t kLoadReserved = 256;

int16_t request_code(const void *request) {
  int16_t code;
  memcpy(&code, static_cast<const uint8_t *>(request) + kCommsRequestCodeOffset, sizeof code);
  return code;
}

bool defers_unload(const void *request) {
  return static_cast<const uint8_t *>(request)[kCommsRequestFlagsOffset] & COMMS_REQUEST_DEFER_UNLOAD;
}

void clear_manager_routines(QGCB *q) {
  q->manager_entry = nullptr;
  q->terminate = nullptr;
  q->task_end = nullptr;
  q->resource_end = nullptr;
  q->request = nullptr;
  q->ops_record = nullptr;
}

// Loads and enters the manager for its first user; on failure the use
// count is back where it was and nothing stays loaded.
rc_t start_manager(QGCB *q) {
  if (q->flags & QGCB_UNLOAD_DEFERRED) {
    // The last release kept the module loaded: its use serves again, so it
    // is neither lost nor ended twice later.
    q->flags &= static_cast<uint8_t>(~QGCB_UNLOAD_DEFERRED);
  } else {
    void *use = nullptr;
    if (wiloadv(&use, kManagerName, kLoadReserved, LOAD_ANY_COMPONENT, 0, q->owner_task) != 0 || !use) {
      q->manager_image = nullptr;
      --q->manager_uses;
      return RC_COMMS_UNAVAILABLE;
    }
    q->manager_image = static_cast<ImageUse *>(use);
  }
  ComponentEntry entry = nullptr;
  CommsManagerOps *ops = nullptr;
  if (viidb2g(q->manager_image, &entry) == 0 && entry) {
    q->manager_entry = reinterpret_cast<CommsManagerEntry>(reinterpret_cast<void *>(entry));
    ops = q->manager_entry(q->owner_task, q->access_method, 0);
  }
  if (!ops) {
    widelet(q->manager_image, 0);
    q->manager_image = nullptr;
    clear_manager_routines(q);
    --q->manager_uses;
    return RC_COMMS_UNAVAILABLE;
  }
  q->ops_record = ops;
  q->terminate = ops->terminate;
  q->task_end = ops->task_end;
  q->resource_end = ops->resource_end;
  q->request = ops->request;
  return 0;
}

// Gives back one use of the manager; the last ends it, or with the
// request's deferred-unload bit only terminates it and keeps it loaded.
rc_t release_manager(QGCB *q, const void *request, rc_t result) {
  if (q->manager_uses <= 0 || --q->manager_uses != 0) return result;
  if (q->terminate) q->terminate();
  clear_manager_routines(q);
  if (defers_unload(request)) {
    q->flags |= QGCB_UNLOAD_DEFERRED;
  } else {
    if (q->manager_image) widelet(q->manager_image, 0);
    q->manager_image = nullptr;
  }
  return result;
}

rc_t forward_to_manager(QGCB *q, void *request) {
  return q->request ? q->request(request) : RC_COMMS_UNAVAILABLE;
}

void clear_second(QGCB *q) {
  q->second_entry = nullptr;
  q->second_terminate = nullptr;
  q->second_request = nullptr;
}

rc_t start_second(QGCB *q) {
  void *use = nullptr;
  if (wiloadv(&use, kSecondName, kLoadReserved, LOAD_ANY_COMPONENT, 0, q->owner_task) != 0 || !use) {
    q->second_image = nullptr;
    --q->second_uses;
    return RC_COMMS_UNAVAILABLE;
  }
  q->second_image = static_cast<ImageUse *>(use);
  ComponentEntry entry = nullptr;
  CommsSecondOps *record = nullptr;
  rc_t rc = 0;
  if (viidb2g(q->second_image, &entry) == 0 && entry) {
    q->second_entry = reinterpret_cast<CommsSecondEntry>(reinterpret_cast<void *>(entry));
    rc = q->second_entry(q->owner_task, &record);
  } else {
    rc = RC_COMMS_UNAVAILABLE;
  }
  if (!record || !record->request) {
    widelet(q->second_image, 0);
    q->second_image = nullptr;
    clear_second(q);
    --q->second_uses;
    return rc != 0 ? rc : RC_COMMS_UNAVAILABLE;
  }
  q->second_request = record->request;
  q->second_terminate = record->terminate;
  return 0;
}

rc_t release_second(QGCB *q, rc_t result) {
  if (q->second_uses <= 0 || --q->second_uses != 0) return result;
  if (q->second_terminate) q->second_terminate();
  clear_second(q);
  if (q->second_image) widelet(q->second_image, 0);
  q->second_image = nullptr;
  return result;
}

}  // namespace
}  // namespace zyn::boot

using namespace zyn::boot;

extern "C" {

int32_t vqrdmm(void *request) {
  QGCB *q = vq_block();
  int16_t code = request_code(request);
  if (code == kCommsSecondOpenCode && ++q->second_uses == 1) {
    rc_t rc = start_second(q);
    if (rc != 0) return rc;
  }
  rc_t result = q->second_request ? q->second_request(request) : RC_COMMS_UNAVAILABLE;
  if (code == kCommsSecondOpenCode) return result == 0 ? 0 : release_second(q, result);
  if (code == kCommsSecondCloseCode && result == 0) return release_second(q, result);
  return result;
}

int32_t vqrqst(void *request) {
  QGCB *q = vq_block();
  int16_t code = request_code(request);
  if (code > kCommsLastManagerCode) return vqrdmm(request);
  if (code >= 0 && code <= kCommsLastOpenCode) {
    if (++q->manager_uses == 1) {
      rc_t rc = start_manager(q);
      if (rc != 0) return rc;
    }
    rc_t result = forward_to_manager(q, request);
    return result == 0 ? 0 : release_manager(q, request, result);
  }
  rc_t result = forward_to_manager(q, request);
  if (code == kCommsCloseCode && result == 0) return release_manager(q, request, result);
  return result;
}

}  // extern "C"
