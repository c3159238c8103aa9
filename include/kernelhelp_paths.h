// The path walker: the one way every part of the system opens, creates,
// removes, renames and checks host files by path where another user may
// have planted something (library zyn_kernelhelp, so that the program, the
// kernel extensions and the modules all call the same code).
//
// A path is resolved one component at a time from an open folder
// (openat with O_PATH | O_NOFOLLOW), never by the host in one call, so that
// every step is seen and checked:
//  - a folder in which a further component is resolved (a folder passed
//    through) must be the caller's or root's;
//  - a symbolic link, on the way or at the final name, is followed only when
//    it is the caller's or root's; its target is walked by the same rules
//    (every hop of a chain), at most kPathMostLinks links per path;
//  - the folder holding the final name is "shared" when anyone but the
//    caller and root may put names in it: its owner is someone else, or it
//    may be written by others, or by a group other than root's (0), or it is
//    sticky. In a shared folder an existing file is written in place only
//    when it is the caller's or root's and has one name (no hard link that
//    another user made to it), and nothing but a regular file is written;
//  - an existing name is opened with O_NONBLOCK (a FIFO put there never
//    hangs the open; the flag is cleared after the checks) and is checked on
//    its descriptor (fstat) before anything is written: a truncation asked
//    for comes after the checks;
//  - a name that did not exist is made with O_CREAT | O_EXCL | O_NOFOLLOW in
//    the folder the walk holds.
// Reading opens (no O_CREAT, O_TRUNC, O_APPEND or write access) follow the
// host's rules unchanged unless kPathTrusted is asked for.
//
// Refusals answer -1 with errno EACCES (ELOOP for a link at a name the
// caller opens with O_NOFOLLOW), and name the reason in PathWalk::refusal;
// path_refusal_text gives it as text for a message. Nothing here allocates
// or throws: every buffer is on the caller's stack (about 9 KiB).
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace zyn::kernelhelp {

// The most links one path may follow, as the host allows.
constexpr int kPathMostLinks = 40;
// The longest final name (NAME_MAX) and the longest path or link target.
constexpr size_t kPathNameMax = 255;
constexpr size_t kPathTextMax = 4096;

enum class PathRefusal : uint32_t {
  kNone = 0,
  kForeignLink = 1,       // a link of another user on the path
  kForeignFolder = 2,     // a folder of another user passed through
  kLinkAtName = 3,        // a link at the name, where none may be followed
  kTooManyLinks = 4,      // more than kPathMostLinks links, or a target too long
  kForeignFile = 5,       // another user's file in a shared folder
  kSeveralNames = 6,      // a file with more than one name in a shared folder
  kNotRegular = 7,        // a FIFO, device or socket that the caller may not write here
  kNotPrivate = 8,        // a private file that is not the caller's regular file with one name
  kOthersMayWrite = 9,    // (trusted) a folder on the path that others may write
  kNotFolder = 10,        // something other than a folder where one was to be made
  kFileOfAnotherUser = 11,   // (trusted) the file (or folder) opened belongs to another user
  kFileOthersMayWrite = 12,  // (trusted) others may write the file (or folder) opened
};

// Rules of a walk (bits).
constexpr uint32_t kPathPrivate = 1;     // the caller's alone: no link at the name; an existing file must be the caller's regular file with one name (a device the caller's or root's, outside shared folders)
constexpr uint32_t kPathTrusted = 2;     // read only what no one but the caller and root could have put or changed (see path_open)
constexpr uint32_t kPathKeepFolder = 4;  // path_open hands back the folder holding the final name too
constexpr uint32_t kPathFollowLast = 8;  // path_folder follows the caller's and root's links at the final name
constexpr uint32_t kPathExpectNew = 16;  // path_open tries the exclusive create before the open of an existing name

// What a walk found. `folder` is owned by the record once set (closed by
// close_folder or by the next walk into the record).
struct PathWalk {
  int folder = -1;                  // the folder holding the final name (O_PATH), when handed back
  char name[kPathNameMax + 1] = {};  // the final name in it, after every link
  struct stat st {};                // the file's (open), or what is at the name (make folder)
  struct stat folder_st {};         // the folder's
  bool created = false;             // this call made the file or folder
  bool shared = false;              // the folder holding the final name is shared
  bool at_link = false;             // path_folder: a link of another user is at the final name
  PathRefusal refusal = PathRefusal::kNone;
  int error = 0;                    // errno of a failure (also left in errno)

  void close_folder();
  ~PathWalk() { close_folder(); }
};

// The host calls of the last step, for tests that make the host answer what
// it rarely does (the lock manager's table passes its own).
struct PathCalls {
  int (*open_at)(int folder, const char *name, int flags, mode_t mode);
  int (*examine)(int fd, struct stat *st);
};
const PathCalls &default_path_calls();

// Opens `path` (NUL-terminated bytes) with the open flags and mode given,
// under the rules above and `rules`: the descriptor, or -1 with
// walk->error. O_CREAT without O_EXCL opens what is there (when allowed) or
// makes the file; O_TRUNC empties an existing regular file once it passed.
// An open interrupted is made again; one that meets ESTALE once more.
// kPathTrusted (for reading what decides what the process does: keys,
// certificates, configuration): the walk starts at "/" (through the current
// folder's own path for a relative one); every folder passed through and
// every link must be the caller's or root's, and no folder passed through
// may be shared unless it is sticky (there only a name's owner replaces the
// name, and the next step checks that owner); the folder holding the final
// name may not be shared at all; the file must be a regular file (a folder
// with O_DIRECTORY) of the caller's or root's that no one else may write.
int path_open(const char *path, int flags, mode_t mode, uint32_t rules, PathWalk *walk,
              const PathCalls *calls = nullptr);
// The same with a relative path walked from the open folder `from` (which
// the caller vouches for: trust is then checked from it down).
int path_open_at(int from, const char *path, int flags, mode_t mode, uint32_t rules, PathWalk *walk,
                 const PathCalls *calls = nullptr);

// What path_open with these flags and rules would refuse, found without
// opening the file (for a library that opens by path itself): 0 when it
// would go on, else -1 with the refusal or error. What the name holds may
// change before that library opens it.
int path_check(const char *path, int flags, uint32_t rules, PathWalk *walk);

// Walks to the folder holding the final name without opening that name:
// the folder's descriptor (O_PATH, also in walk->folder) and the name in
// walk->name, or -1. With kPathFollowLast the caller's and root's links at
// the final name are followed (a link of another user stays the final name,
// walk->at_link set).
int path_folder(const char *path, uint32_t rules, PathWalk *walk);

// Makes the folder `path` with `mode`: the new folder's descriptor (O_PATH,
// examined into walk->st, walk->created set), or, when the name was there,
// the descriptor of the folder of the caller's or root's that it names
// (walk->created clear); -1 with EEXIST and the refusal when something else
// is there (another user's folder, a link, a file).
int path_make_folder(const char *path, mode_t mode, PathWalk *walk);

// Removes the name (a link is removed itself, never what it names): a file
// or link, and with `folders` an empty folder too. 0 or -1.
int path_remove(const char *path, bool folders, PathWalk *walk);

// Renames `from` to `to`, both walked. 0 or -1 (the walk record names the
// refusal of either).
int path_rename(const char *from, const char *to, PathWalk *walk);

// The path the final name leads to when the caller's and root's links at
// it are followed (each hop walked): 1 with the target's path in `out`
// (`size` bytes) when a link was followed, 0 with the path itself when the
// name is no link, -1 when a link of another user, too many links or a path
// too long for `out` was met.
int path_follow_own_links(const char *path, char *out, size_t size, PathWalk *walk);

// The rules on a status, for callers that examine a descriptor of their own.
bool owned_by_caller_or_root(const struct stat &st);
bool folder_is_shared(const struct stat &folder);
bool others_may_write(const struct stat &st);

// A short text for messages ("a link of another user is on the path").
const char *path_refusal_text(PathRefusal refusal);

}  // namespace zyn::kernelhelp
