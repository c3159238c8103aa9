// The external-I/O host layer's primitives that other subsystems call:
// host disk files (open, read, write, size, close), tests on paths
// (existence, directory, access, identity, status), path expansion, joining
// and splitting, and output pipes to a shell command. Results are host error
// numbers (errno) or the host layer's note codes; paths are byte strings
// with a length (-1: NUL-terminated where stated).
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// Note codes of the host layer.
constexpr int32_t kHxEndOfFile = 4097;     // a read found nothing
constexpr int32_t kHxShortRead = 4098;     // a read found fewer bytes than asked
constexpr int32_t kHxNameTooLong = 4100;   // a path longer than the host layer takes
constexpr int32_t kHxNoStream = 4114;      // standard stream not available in that direction
constexpr int32_t kHxNotRegular = 4115;    // the path names no regular file
constexpr int32_t kHxPathMax = 1024;       // longest path the host layer takes

// Open modes.
constexpr uint32_t kHxModeInput = 0x1;
constexpr uint32_t kHxModeOutput = 0x2;
constexpr uint32_t kHxModeAppend = 0x4;
constexpr uint32_t kHxModeUpdate = 0x8;
constexpr uint32_t kHxModeOutput2 = 0x40;
constexpr uint32_t kHxModeShare = 0x20000;
constexpr uint32_t kHxModeStandard = 0x8000000;  // with input, output or append: a standard stream
// The caller's own file, for traces and other files that may hold secrets:
// one the open creates is made 0600 (instead of 0666, under the umask), and
// a link at the name is never followed, not even the caller's own.
constexpr uint32_t kHxModePrivate = 0x40000000;

// Lock flag word.
constexpr uint32_t kHxLockChosen = 0x1;      // caller chose the bits; in a handle: standalone
constexpr uint32_t kHxLockMayCreate = 0x40;
constexpr uint32_t kHxLockExclusive = 0x80;
constexpr uint32_t kHxLockShared = 0x100;
constexpr uint32_t kHxLockRelease = 0x200;   // lock services: release; held flags: free
constexpr uint32_t kHxLockHost = 0x400;
constexpr uint32_t kHxLockShareExclusive = 0x800;

// Host device kinds.
constexpr int32_t kHxDeviceDisk = 1;
constexpr int32_t kHxDevicePipe = 3;

// The host file handle: the head of every open file control block, or a
// standalone 160-byte record made by hx_disk_open or hx_pipe_open.
struct HostFileHandle {
  HostFileHandle *next;     // standalone: the older handle of the handle list
  HostFileHandle *prev;     // standalone: the newer handle
  int32_t fd;
  int32_t reserved20;
  char *path;               // own NUL-terminated copy (disk: unescaped; pipe: the command)
  int32_t path_len;
  uint32_t open_mode;
  int32_t host_device;
  int32_t reserved44;
  int64_t device_word;      // pipe: the child's process id (-1 when none was started)
  int64_t reserved56;
  int64_t reserved_a;
  void *lock;               // the lock manager's handle that owns the descriptor; null without one
  int64_t reserved_b;
  int64_t host_pos;         // byte offset of the next read or write
  int64_t device_words[7];
  uint32_t lock_flags;
  uint32_t reserved156;
};
static_assert(offsetof(HostFileHandle, fd) == 16 && offsetof(HostFileHandle, path) == 24 &&
              offsetof(HostFileHandle, open_mode) == 36 && offsetof(HostFileHandle, device_word) == 48 &&
              offsetof(HostFileHandle, lock) == 72 && offsetof(HostFileHandle, host_pos) == 88 &&
              offsetof(HostFileHandle, lock_flags) == 152 && sizeof(HostFileHandle) == 160);

// Information record of hx_disk_stat.
struct HostFileInfo {
  int64_t size;
  char text[26];            // blanks
  uint8_t reserved34[6];
  int64_t owner;
  int64_t changed;          // status change, seconds since 1970
  double modified;          // seconds since 1960-01-01
  double modified_again;
};
static_assert(offsetof(HostFileInfo, owner) == 40 && offsetof(HostFileInfo, modified) == 56 &&
              sizeof(HostFileInfo) == 72);

// A file's identity: device and inode number.
struct HostFileIdentity {
  uint64_t device;
  uint64_t inode;
};
static_assert(sizeof(HostFileIdentity) == 16);

// Access kinds of hx_disk_access.
constexpr int32_t kHxAccessExists = 1;
constexpr int32_t kHxAccessRead = 4;
constexpr int32_t kHxAccessWrite = 8;
constexpr int32_t kHxAccessExecute = 16;

int32_t hhx_disk_open(HostFileHandle *handle, const char *path, int32_t path_len, uint32_t open_mode,
                      uint32_t *lock_flags);
int32_t hx_disk_open(HostFileHandle **handle, const char *path, int32_t path_len, uint32_t open_mode,
                     uint32_t *lock_flags);
int32_t hx_disk_close(HostFileHandle *handle);
int32_t hx_disk_read(HostFileHandle *handle, void *buffer, int64_t size, int64_t *count);
int32_t hx_disk_write(HostFileHandle *handle, const void *data, int64_t length, int64_t *count);
int32_t hx_disk_lseek(HostFileHandle *handle, int64_t offset, int32_t whence, int64_t *position);
int32_t hx_disk_flush(HostFileHandle *handle);
int32_t hx_disk_truncate(HostFileHandle *handle, int64_t length);
int32_t hx_disk_fsize(HostFileHandle *handle, int64_t *size);
// Writes to the running task's log why a host lock (wanted with
// kHxLockHost) was not had: the lock wanted against the lock held, then
// the holder (pid 0: this process, -1: not known).
void hxlockinfo2log(const char *name, int32_t length, uint32_t wanted, uint32_t held, int32_t pid);
// The older lock services: whole-file host record locks (fcntl, owned by
// the process) under a tree of the files this process holds, one node per
// file keyed by device and inode, counting its holders.
struct HxIntralock {
  HxIntralock *parent;
  HxIntralock *left;
  HxIntralock *right;
  uint32_t flags;          // the lock flag word the file was locked with
  uint32_t count;          // holders in this process
  uint64_t dev;
  uint64_t ino;
  HostFileHandle *owner;   // the holder's handle, filled by the caller (hx_relock)
};
static_assert(offsetof(HxIntralock, flags) == 24 && offsetof(HxIntralock, dev) == 32 &&
              offsetof(HxIntralock, owner) == 48 && sizeof(HxIntralock) == 56);

// Locks (kHxLockShared or kHxLockExclusive, with kHxLockHost for the host
// lock) or releases (kHxLockRelease) the file of `fd`; the handle only names
// the file in the log. 0; 11 held elsewhere (*node set when this process
// holds it anyway, *pid the holder: 0 this process, -1 unknown); 22 no lock
// kind asked; -1. Under FILELOCKS CONTINUE a file whose host lock failed is
// held in the process all the same, and the log says so.
int32_t hx_setlock(HostFileHandle *handle, int32_t fd, uint32_t flags, HxIntralock **node, int32_t *pid);
// The lock held on the file of `fd`: a node's flags, else (kHxLockHost
// asked) the host's (kHxLockShared, kHxLockExclusive, with the holder's
// pid), else kHxLockRelease (free). 0 or -1.
int32_t hx_getlock(int32_t fd, uint32_t flags, uint32_t *held, HxIntralock **node, int32_t *pid);
// 11 with the flags when this process holds the NUL-terminated path's file,
// 0 when it does not, -1 when the path cannot be examined.
int32_t hx_getilock(const char *path, uint32_t *held);
// Sets a node's host lock again on its owner's descriptor; answers the node.
HxIntralock *hx_relock(HxIntralock *node);
// The tree: 0 and the node, or -1 and null (find: no such file; add: no
// storage). Remove frees the node and clears the caller's pointer.
int32_t hx_find_intralock(uint64_t dev, uint64_t ino, HxIntralock **node);
int32_t hx_add_intralock(uint64_t dev, uint64_t ino, uint32_t flags, HxIntralock **node);
void hx_rm_intralock(HxIntralock **node);

// Open tracing (PRTOPENS): "** Opened" and the path on the console, or
// "** Failed to open", the path and a line that explains the error.
void hx_ioprtopens(const char *path, int32_t length, int32_t error, void *unused1, void *unused2);
// The host's part in moving to the next file of a concatenation: nothing
// to do here; answers the path.
const char *hx_handle_concatenation(const char *next_path, HostFileHandle *handle);

int32_t hx_disk_is_dir(const char *path, int32_t length);
// 0 when the path names a regular file (links followed), kHxNotRegular when
// it names anything else (a directory, a FIFO, a device), else the errno of
// the failed examination.
int32_t hx_disk_is_file(const char *path, int32_t length);
int32_t hx_disk_path_isdir(const char *path, int32_t length);
int32_t hx_disk_exist(const char *path, int32_t length, int64_t *size);
int32_t hx_disk_stat(const char *path, int32_t length, HostFileInfo *info);
int32_t hx_disk_unique(const char *path, int32_t length, HostFileIdentity *identity);
int32_t hx_disk_access(const char *path, int32_t length, int32_t kind);
int32_t hx_eaccess(const char *path, int32_t mode);
// The access check of hx_disk_access on the first name a pattern with
// unescaped wildcards matches (the pattern itself when none does), or on
// the text when it holds none: 0, the errno, 12 without storage, 22 for an
// unknown kind.
int32_t hx_wildcard_access(const char *pattern, int32_t length, int32_t kind);
// 0 when the group is one of the process's supplementary groups, -1 when
// not, 0x80000803 without storage for the list.
int32_t hx_ingrps(int32_t group);

// Host paths given to the primitives here carry backslash escapes, which
// each primitive removes. A name as the host has it (read from a directory,
// or a library's member file path, which library I/O keeps unescaped)
// becomes that form here: each run of backslashes one longer. Into `out`
// (kHxPathMax + 1 bytes): its length, or kHxNameTooLong (nothing usable).
int32_t hx_escape_path(const char *name, int32_t length, char *out);

int32_t hx_expand_path(const char *text, int32_t length, char **expanded, int32_t *expanded_length, void *task);
void hx_expand_path_free(char *expanded, int32_t length, void *task);
// The NUL-terminated physical name expanded into `buffer` (kHxPathMax + 1
// bytes) with its terminator: 0, kHxNameTooLong, or hx_expand_path's error.
int32_t hxfpath(const char *name, char *buffer);
int32_t hx_build_path(const char *directory, int32_t directory_length, const char *name, int32_t name_length,
                      const char *extension, int32_t extension_length, char **result, int32_t *result_length,
                      void *task);
int32_t hx_split_path(const char *path, int32_t length, char *directory, int32_t *directory_length, char *name,
                      int32_t *name_length, char *extension, int32_t *extension_length);

// Physical names: the text a module gives at assignment (a path, "~/x",
// "!ZYNROOT/y", or a parenthesised list of paths in quotes) parsed into the
// list of absolute paths it stands for, and the rebuilt physical name ("the
// path", or "('a' 'b')"). Arrays of exactly *count entries, the path copies
// and the rebuilt name come from the task's pool (system pool without a
// task); nothing is left to free after a failure. 0; -1 empty or blank
// text; 2 no path, a token longer than 1,024 bytes or a path longer than
// that once expanded; 12 no memory; else the error of hx_expand_path.
int32_t hx_parse_path(const char *text, int32_t length, int32_t *count, char ***paths, int32_t **lengths,
                      char **rebuilt, int32_t *rebuilt_length, void *task);
// One file of a fixed directory, as a TEMPFILE name is: only double quotes
// quote, names are joined to the directory without expansion, exactly one
// name. 0; -1 empty text, no directory or a '/' in a name; 2 not exactly one
// name or one longer than 1,024 bytes; 12; else the error of hx_build_path.
int32_t hx_physname_parse(const char *text, int32_t length, int32_t *count, char ***paths, int32_t **lengths,
                          char **rebuilt, int32_t *rebuilt_length, const char *directory, int32_t directory_length,
                          void *task);
// Frees what a successful hx_parse_path or hx_physname_parse gave.
void hx_free_path_list(int32_t count, char **paths, int32_t *lengths, char *rebuilt, int32_t rebuilt_length,
                       void *task);

// Wildcard expansion through the host's glob (on the work task, under the
// matcher semaphore): the sorted paths and their lengths, the count and the
// glob record that hx_match_wildpath_free releases. 0; 2 no match; 12 no
// memory; the error a directory read met, or -1.
int32_t hx_match_wildpath(const char *pattern, int32_t length, char ***paths, int32_t **lengths, int32_t *count,
                          void **record);
void hx_match_wildpath_free(char **paths, int32_t *lengths, int32_t count, void *record);

// 0 when a host name holds no control byte, DEL, "*", "?" or "[" (up to the
// length or its first NUL), else -1.
int32_t hxfvalid(const char *name, int32_t length);

// File management (paths longer than kHxPathMax are refused with -1). A
// symbolic link is deleted itself, never what it points to.
constexpr int32_t kHxNotEmpty = 4115;  // the directory is not empty, or the new name exists
// Deletes a file or an empty directory: 0; ENOENT or EACCES from the
// examination (else -1); kHxNotEmpty; another errno.
int32_t hx_disk_delete(const char *path, int32_t length);
// Deletes a file, never a directory (EISDIR); EPERM answers EACCES.
int32_t hx_disk_delfile(const char *path, int32_t length);
// Renames; across file systems the host's mv moves the file (when host
// commands are allowed). 0, kHxNotEmpty, EACCES or -1.
int32_t hx_disk_rename(const char *old_path, int32_t old_length, const char *new_path, int32_t new_length);
// Copies through the host's cp: 0 or -1.
int32_t hx_disk_copy(const char *source, int32_t source_length, const char *target, int32_t target_length);
// 0 when the path (its first 1,024 bytes) names a socket, else -1.
int32_t hx_sockq(const char *path, int32_t length);

int32_t hx_pipe_open(HostFileHandle **handle, const char *command, int32_t length, uint32_t open_mode);
int32_t hx_pipe_read(HostFileHandle *handle, void *buffer, int64_t size, int64_t *count);
int32_t hx_pipe_write(HostFileHandle *handle, const void *data, int64_t length, int64_t *count);
int32_t hx_pipe_close(HostFileHandle *handle);

// The standalone handles still open, newest first (hxterm closes the disk
// files among them): the head of hx_state's handle list.
HostFileHandle *hx_handle_list(void);

}  // extern "C"
