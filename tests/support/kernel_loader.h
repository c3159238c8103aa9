// The one way tests reach the stand-in kernel: qkrn.so from the installation
// root, loaded the way the supervisor loads it (dlopen, dlsym "tkBoot"),
// booted with the QKRN_* controls a test chooses, destroyed at the end.
#pragma once
#include <qkrn.h>

#include <map>
#include <string>

namespace zyntest {

// The loaded library and its exported entries (null where absent).
struct KernelLibrary {
  void *handle = nullptr;
  TKBootEntry boot = nullptr;
  TKStatus (*set_fail)(const char *rules) = nullptr;  // QKRN_FAIL syntax; "" clears
  void (*attention)() = nullptr;
  void (*danger)() = nullptr;
  uint64_t (*load_count)(const char *name) = nullptr;  // successful loads of an extension
};
// The installation root's qkrn.so, loaded once per test program.
const KernelLibrary &kernel_library();
// A qkrn.so at another path (a copy laid out by the test); handle is null
// and dlerror's text is in *message when it cannot be loaded.
KernelLibrary load_kernel_library(const std::string &path, std::string *message = nullptr);

// Boots a kernel with exactly the given controls in the environment for the
// boot: every other QKRN_* variable and TKPATH are removed, and QKRN_NO_NLS
// is set unless the controls name TKPATH or QKRN_NO_NLS (the installation
// root may hold a real lxloc; a test gets one only when it asks). The
// environment is restored before it returns. On failure: null, with the
// kernel's boot message in *message.
TKHandle *boot_kernel(const std::map<std::string, std::string> &controls = {}, std::string *message = nullptr);

// The kernel's failure rules; TK_E_NOTFOUND when the library has no such control.
TKStatus kernel_set_fail(const char *rules);
// How many loads of the named extension have succeeded in the live kernel
// (0 when the library has no such control).
uint64_t kernel_load_count(const char *name);

// A booted kernel destroyed with its owner.
class BootedKernel {
 public:
  explicit BootedKernel(const std::map<std::string, std::string> &controls = {}) : h_(boot_kernel(controls, &message_)) {}
  ~BootedKernel() { reset(); }
  BootedKernel(const BootedKernel &) = delete;
  BootedKernel &operator=(const BootedKernel &) = delete;
  TKHandle *get() const { return h_; }
  const std::string &message() const { return message_; }
  // Destroys the kernel now; its status, or TK_OK when there was none.
  TKStatus reset() {
    TKStatus rc = h_ ? h_->destroy(h_) : TK_OK;
    h_ = nullptr;
    return rc;
  }

 private:
  std::string message_;
  TKHandle *h_;
};

}  // namespace zyntest
