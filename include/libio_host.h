// The host side of library I/O: the host state's start-up and end, the disk
// back end of the device vector and the helpers the layers above use for
// disk libraries (libio/host/).
#pragma once
#include <cstdint>

#include "libio_records.h"
#include "libio_services.h"

extern "C" {

// ---- Disk row of the device vector ------------------------------------------
int32_t hc_disk_preopen(HC_FCB **out, WCPF *wcpf, void *context, const char *path, int32_t length, uint32_t flags,
                        void *extra);
int32_t hc_disk_open(HC_FCB **out, WCPF *wcpf, void *context, const char *path, int32_t length, uint32_t flags,
                     void *extra);
int32_t hc_disk_change_omode(HC_FCB **fcb, void *context, int32_t current, int32_t wanted);
HC_FCB *hc_disk_change_owner(HC_FCB *fcb, WCPF *owner);
int32_t hc_disk_close(HC_FCB *fcb, uint32_t flags);
int32_t hc_disk_read_page(HC_FCB *fcb, WCLF *wclf, WCBC *first, char **data, int64_t page, int64_t count,
                          uint32_t flags);
int32_t hc_disk_write(HC_FCB *fcb, WCBC *first, const char *data, int64_t page, int64_t count);
int32_t hc_disk_flush(HC_FCB *fcb);
int32_t hc_disk_truncate(HC_FCB *fcb, int64_t pages);
int32_t hc_disk_delete(const char *path, int32_t length, MemberRef *member, VC_PDI *pdi);
int32_t hc_disk_rename(const char *old_path, int32_t old_length, const char *new_path, int32_t new_length,
                       VC_PDI *pdi);
int32_t hc_disk_write_uhb(HC_FCB *fcb, const void *header, int32_t length);
int32_t hc_disk_read_uhb(HC_FCB *fcb, void *buffer, int32_t length);
int32_t hc_disk_is_library(const char *path, int32_t length);
int32_t hc_disk_openlib(LibraryNameEntry *entry, void **handle);
int32_t hc_disk_readlib(void *handle, char *name, int32_t *length);
int32_t hc_disk_closelib(void *handle, uint32_t flags);
int32_t hc_disk_validate_member(WCPF *wcpf, wcuhb *header);

// ---- Pipe row of the device vector -------------------------------------------
// A pipe library carries one member at a time as a stream: its header, zero
// padding up to the header length, then its pages in order (libio/host/pipe_*).
int32_t hc_pipe_open_member(HC_FCB **out, WCPF *wcpf, void *context, const char *path, int32_t length,
                            uint32_t flags, void *extra);
int32_t hc_pipe_change_omode(HC_FCB **fcb, void *context, int32_t current, int32_t wanted);
int32_t hc_pipe_close_member(HC_FCB *fcb, uint32_t flags);
int32_t hc_pipe_read_page(HC_FCB *fcb, WCLF *wclf, WCBC *first, char **data, int64_t page, int64_t count,
                          uint32_t flags);
int32_t hc_pipe_write(HC_FCB *fcb, WCBC *first, const char *data, int64_t page, int64_t count);
int32_t hc_pipe_flush(HC_FCB *fcb);
int32_t hc_pipe_truncate(HC_FCB *fcb, int64_t pages);
int32_t hc_pipe_delete_member(const char *path, int32_t length, MemberRef *member, VC_PDI *pdi);
int32_t hc_pipe_rename_member(const char *old_path, int32_t old_length, const char *new_path, int32_t new_length,
                              VC_PDI *pdi);
int32_t hc_pipe_write_uhb(HC_FCB *fcb, const void *header, int32_t length);
int32_t hc_pipe_read_uhb(HC_FCB *fcb, void *buffer, int32_t length);
int32_t hc_pipe_open_library(LibraryNameEntry *entry, void **handle);
int32_t hc_pipe_read_library(void *handle, char *name, int32_t *length);
int32_t hc_pipe_close_library(void *handle, uint32_t flags);
int32_t hc_pipe_member_titles(VC_DIR *dir, void **columns);
int32_t hc_pipe_member_data(VC_DIR *dir, const char *name, int32_t length, void **columns);
int32_t hc_pipe_vfparms(VC_PDI *pdi, int32_t *bounds, MemberRef **member);
// The pipe's own check before a member open (through hc_allow_open): 0;
// 0x80003802 for random access; 0x80403831 for a mode other than input or
// output; 0x80403819 while the pipe carries a member.
int32_t hc_pipe_validate_open(VC_PDI *pdi, WCPF *reader, WCPF *writer, WCPF **block, void *request);
// The stream's transfers: `length` bytes written in pieces of at most 8,192
// (0, or 0x80000805 with message (17, 125) as the substitution value), or
// read completely (0; 0x80000801 when the stream ends before the first
// byte; 0x80403825 when the first read fails; 0x80000805 with message
// (17, 126) when it ends or fails after some bytes).
int32_t pipe_write(HC_FCB *fcb, const void *data, int64_t length);
int32_t pipe_read(HC_FCB *fcb, void *buffer, int64_t length);

// ---- Information lists and listing columns -----------------------------------
struct xinfo_list;
struct xinfo_item;
// Builds the information list of `path` (a member's file when `wclf` is
// given, else the library's directory): 0, RC_NOMEM, a message's read
// failure or hcinfs's code; nothing is handed out on failure.
int32_t vvcinfs(xinfo_list **out, VC_PDI *pdi, const char *path, int32_t length, WCLF *wclf);
// Fills the hcinfs_howmany host items from `first` on (inode, permissions,
// owner and, for a disk library, size), their blocks from the current
// pool. A path that cannot be examined gives the names with empty values.
int32_t hcinfs(VC_PDI *pdi, xinfo_item *first, const char *path, int32_t length, WCLF *wclf);
int32_t hcinfs_howmany(VC_PDI *pdi);
// The nine characters rwxrwxrwx of the permission bits ('-' for each bit
// not set) into `out`; answers the position after them.
char *hcdopr(uint32_t mode, char *out);
// The size and modified columns of a disk or WebDAV listing (titles), and
// of one listed file of a disk library (values): 0 or RC_NOMEM.
int32_t hc_member_titles(VC_DIR *dir, void **columns);
int32_t hc_member_data(VC_DIR *dir, const char *name, int32_t length, void **columns);

// ---- Helpers ------------------------------------------------------------------
struct vc_memopen;
int32_t hc_allow_open(WCPF *reader, WCPF *writer, WCPF **block, VC_PDI *pdi, void *request);
int32_t hc_write_tempfile(VC_PDI *pdi);
// A temporary member name ("#tfNNNN ", length 7) whose file this call made
// (empty, exclusively) in the library's folder, with its path: 0; EEXIST
// when every number is taken; EACCES when the path walker refused the
// folder; another errno of the host; or a path builder's 12, 22, 89.
int32_t hc_make_tmp_mname(VC_PDI *pdi, char *name, int32_t *name_length, const char *extension,
                          int32_t extension_length, char **path, int32_t *path_length);
int32_t hc_make_tmp_output(VC_PDI *pdi, const char *file_name, int32_t file_name_length, const char *extension,
                           int32_t extension_length, char **path, int32_t *path_length);
int32_t hc_followlink(const char *path, int32_t length, char *out, int32_t *out_length);
// The path of a member file: 0, 12 (no storage), 22 (a name that would
// leave the library: "/", NUL, "." or "..", longer than 32 characters) or
// 89 (too long). The path is a NUL-terminated block of `*length` + 1 bytes
// the caller frees with hc_free_path.
int32_t hc_build_path(const char *directory, int32_t directory_length, const char *name, int32_t name_length,
                      const char *extension, int32_t extension_length, char **path, int32_t *length, void *context,
                      MemberRef *member);
void hc_free_path(char *path, int32_t length);
int32_t hc_disk_delete_library(const char *path, int32_t length, int32_t flags);
// Gives the open file `fd` (the new file at `to`) the permission bits,
// owner and group of the member file `from`; always 0.
int32_t hc_disk_copyattr(const char *from, const char *to, int fd);
// Opens (creating, never through a link) and locks a file for this
// process alone through the lock manager: 0 and the handle, EAGAIN when
// another process holds it (*holder_pid when known), else the errno.
int32_t hc_disk_lock_file(const char *path, int32_t length, void **handle, int32_t *holder_pid);
// Unlocks and closes what hc_disk_lock_file opened.
void hc_disk_unlock_file(void *handle, const char *path);
// Removes the temporary output file ("<member file>.lck") of a disk
// library's member when no writer holds it (one that died): 1 when it was
// removed (and said in the log), else 0. Nothing is removed where writers
// take no locks (FILELOCKS NONE, the WORK library), since a live one cannot
// be told.
int32_t hc_remove_stale_output(VC_PDI *pdi, const char *member_path, int32_t length);
// The same for every temporary output file in a disk library's directory
// (a name that is a member file name, its extension as the engines write
// it, followed by ".lck"): the number removed. Each removal is said in the
// log.
int32_t hc_remove_stale_outputs(VC_PDI *pdi);
// Refreshes the time stamps of a WORK library's directory.
int32_t hc_timestamp_wrk(VC_PDI *pdi);

// The first number (1-9999) the next temporary member name tries, then the
// numbers after it in turn (0: a random first number and stride, as
// always without it): tests set it to see the wrap.
void hc_set_tmp_counter(int32_t next);

}  // extern "C"

// Releases a WORK lock record (null: the owner's first); always 0.
extern "C" {
int32_t hc_free_wrk_lck(void *record, void *owner, int32_t unlink, void *previous);
// The tape case of hc_allow_open: random access refused, the request
// marked sequential, and the library's state asked whether the open may
// come now.
int32_t hc_tape_validate_open(VC_PDI *pdi, WCPF *reader, WCPF *writer, WCPF **block, void *request);
}

// The data-library module ZYNGRAF in `row` (row 4 of the device vector):
// loaded and entered on the first call, counted on each. 0; 0x80002802 when
// it cannot be found; 0x80003802 when it cannot be started. A failure
// counts no use, so the next assignment tries again.
extern "C" int32_t hc_mvs_load_module(HcDeviceRow *row);
namespace zyn::libio {
// The same with a module name of the caller's (8 characters, blank padded).
int32_t load_mvs_module(HcDeviceRow *row, const char name[8]);
}  // namespace zyn::libio
