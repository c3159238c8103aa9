// The codegen pool (hginit).
#include "pool.h"

#include "control.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "options_services.h"

namespace zyn::codegen {
namespace {
constexpr uint64_t kPoolExtension = 0x40000;
void *const kCurrentTask = reinterpret_cast<void *>(1);
}  // namespace

void hginit() {
  WgControl *c = control();
  const int32_t rc = wmtpc(&c->pool, 0, kPoolExtension, static_cast<int32_t>(WM_SYSTEM | WM_ZERO), kCurrentTask);
  if (rc != 0) wynever(rc, "hginit", "Cannot Create codegen pool");
}

}  // namespace zyn::codegen
