// Trust in the files that decide what the process runs: configuration files,
// start-up programs, message files, modules, kernel extensions and the
// kernel library. Such a file is used only when nobody but the caller and
// root could have put it there or changed it (the path walker's trusted
// rule, include/kernelhelp_paths.h): it is the caller's or root's, nobody
// else may write it, and no folder on its path is another user's or one
// others may put names in, a sticky folder of the caller's or root's (as
// /tmp) excepted while the name in it is the caller's or root's own.
// Its own archive member of zyn_kernelhelp, so that a stand-in may link it
// with the walker alone.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernelhelp_paths.h"

namespace zyn::kernelhelp {

// The walker's rules for such a file.
constexpr uint32_t kPathDecidesRuns = kPathTrusted | kPathOwnInSticky;

// Whether the file at `path` may be used: 1 when it may; 0 when it is
// refused (walk->refusal says why) or could not be checked (walk->error);
// -1 when it is missing, is no regular file, or the caller may not read it
// (walk->error ENOENT, ENOTDIR or EACCES; walk->refusal kNotRegular), which
// the caller treats as it treats such a file anyway.
int trusted_file(const char *path, PathWalk *walk);

// Why trusted_file answered 0, for a message ("it belongs to another
// user").
const char *untrusted_reason(const PathWalk &walk);

// Secure-execution mode, as the dynamic loader has it: the process runs as
// root, or with an effective user or group other than the real one.
bool secure_execution();

// Whether an element of a directory list from the environment (QKRN,
// TKPATH) is searched: in secure-execution mode an empty element (the
// current or the root folder, by the list's own rule) and a relative one
// are skipped, as the dynamic loader then skips them.
bool element_searched(const char *element, size_t length);

}  // namespace zyn::kernelhelp
