// WebDAV libraries: a library whose path is the URL of a collection on a
// WebDAV server. Members are locked and downloaded into a local cache on
// open, used there as disk member files, and uploaded and unlocked on close.
// Every server call goes through the client extension `webcoll`
// (outside_webcoll.h); the routines here are row 3 of the device vector and
// the entries the library layer calls for libraries of flag PDI_WEBDAV.
#pragma once
#include <cstdint>

#include "libio_records.h"

// The WebDAV record of a library (system pool; VC_PDI device_data). The
// texts are NUL-terminated copies, wiped before they are freed.
struct webdav_lib {
  void *server_lib;  // the client's library object
  char *user;
  int32_t user_len;
  int32_t reserved12;
  char *password;    // normalised
  int32_t password_len;
  int32_t reserved28;
};
static_assert(sizeof(webdav_lib) == 40);

struct xinfo_list;

extern "C" {

// ---- Row 3 of the device vector ----------------------------------------------
int32_t hc_webdav_open(HC_FCB **out, WCPF *wcpf, void *context, const char *path, int32_t length, uint32_t flags,
                       void *extra);
int32_t hc_webdav_change_omode(HC_FCB **fcb, void *context, int32_t current, int32_t wanted);
int32_t hc_webdav_close(HC_FCB *fcb, uint32_t flags);
int32_t hc_webdav_rename_local(const char *old_path, int32_t old_length, const char *new_path, int32_t new_length,
                               VC_PDI *pdi);
int32_t hc_webdav_open_library(LibraryNameEntry *entry, void **handle);
int32_t hc_webdav_read_library(void *listing, char *name, int32_t *length);
int32_t hc_webdav_close_library(void *listing, uint32_t flags);
int32_t hc_webdav_assign_library(VC_PDI *pdi);
int32_t hc_webdav_deassign_library(VC_PDI *pdi);
int32_t hc_webdav_data(VC_DIR *dir, const char *name, int32_t length, void **columns);

// ---- Client and options ------------------------------------------------------
// Loads `webcoll` into VC_GCB webdav_client when it is not there: 0, or -1.
int32_t hc_load_webcoll(void);
// The client's normalised form of a password into `out` (room `*out_length`
// bytes, at least 4 x length + 32): 0 and the new length, or -1.
int32_t hc_webdav_normalize_password(const char *password, int32_t length, char *out, int32_t *out_length);
// Zero-fills `options` and scans the option text for WEBDAV, USER/UID,
// PASSWORD/PWD/PW/PASS and PROXY: 1 when WEBDAV is named (the copies stay
// in `options`), else 0; `*code` 0, 0x80000803 or 0x8040381a.
int32_t hc_check_for_webdav(const char *text, vc_libopts *options, int32_t *code);
// Wipes and frees the copies the scan made.
void hc_check_for_webdav_cleanup(vc_libopts *options);
// 1 when the library can serve a WEBDAV assignment made with `options`
// (same USER and PASSWORD, byte for byte), else 0.
int32_t hc_webdav_match(const VC_PDI *pdi, const vc_libopts *options);

// ---- The engine test's directory stream ----------------------------------------
// Results as the host directory routines: 0, 13 credentials refused, 2 no
// such collection, 12 no memory, -1 other failures; readdir 4097 at the end.
int32_t hc_webdav_opendir(void **dir, const char *url, int32_t length, vc_libopts *options);
int32_t hc_webdav_readdir(void *dir, char *name, int32_t *length);
int32_t hc_webdav_closedir(void *dir);

// ---- Members on the server -------------------------------------------------------
// kind 1 exists (0/2), 4 readable (0/13), 8 writable (0/4113), 16
// executable (13), others 22; -1 without a file object.
int32_t hc_webdav_member_access(VC_PDI *pdi, MemberRef *member, int32_t kind);
// 0 and the size, 2 when not on the server, -1 on failure.
int32_t hc_webdav_exist(VC_PDI *pdi, MemberRef *member, int64_t *size);
int32_t hc_webdav_delete(MemberRef *member, double datetime);
// `new_name`: a 16-bit length, then the name's bytes.
int32_t hc_webdav_rename_server(MemberRef *member, const void *new_name, double datetime);
int32_t hc_webdav_put_new_file(WCPF *wcpf);
int32_t hc_webdav_cleanup(WCPF *wcpf);
int32_t hc_webdav_local_cache(VC_PDI *pdi, const char **path, int32_t *length);
int32_t hc_webdav_vvcinfs(xinfo_list **out, VC_PDI *pdi);
int32_t hc_webdav_is_library(void);
int32_t hc_webdav_delete_library(void);

// ---- Debugging ------------------------------------------------------------------
// The name of a client status ("TK_OK", "TK_WEBCOLL_...", "UNKNOWN tkrc").
const char *errtxt(uint32_t code);
// Writes the file's allowed methods to the log, one line each.
void dumpFileCharacteristics(const void *file);
int64_t breakpoint(int64_t value);

}  // extern "C"
