// The file extension's host-call table on Linux: the C library's routines.
#include <unistd.h>

#include "../fxfil_host.h"

namespace zyn::fileext {

namespace {
const FxfilHostCalls kDefaults = {::gethostname, ::getcwd};
FxfilHostCalls g_calls = kDefaults;
}  // namespace

FxfilHostCalls &fxfil_host() { return g_calls; }
const FxfilHostCalls &fxfil_host_defaults() { return kDefaults; }

}  // namespace zyn::fileext
