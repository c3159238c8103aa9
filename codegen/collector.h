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
// path buffer, and when the listing directory cannot be the process's own:
// it is made 0700 through the path walker (or taken when it is there) and
// checked after, on its descriptor: the caller's, a directory no one else
// may reach (made 0700 when it was not). The listings are made in it.
void find_collector();

// The listing directory's descriptor while profiling is on, else -1.
int collector_folder();

}  // namespace zyn::codegen
