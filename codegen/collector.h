// The performance collector: found at start-up in the running process when
// profiling of code streams is asked for (ZYN_PROFILE_CODESTREAMS); each
// bound stream is then announced to it with a listing of its code.
#pragma once

extern "C" {
// The collector's load entry, null while the collector is absent or
// profiling is off.
extern void *collector_func_ptr;
// The collector's experiment directory (SP_COLLECTOR_EXPNAME), null with
// collector_func_ptr.
extern const char *col_expname;
// The listing directory "<experiment>/ZYN", later a stream's listing file.
constexpr int kCollectorPathBytes = 256;
extern char collector_src[kCollectorPathBytes];
}

namespace zyn::codegen {

// Start-up's look for the collector: only while none was found and
// ZYN_PROFILE_CODESTREAMS is set. Profiling is skipped when the collector
// is absent, SP_COLLECTOR_EXPNAME is unset or the path does not fit the
// path buffer; otherwise the listing directory is made (mode 0777; an
// existing directory or a failure is no matter).
void find_collector();

}  // namespace zyn::codegen
