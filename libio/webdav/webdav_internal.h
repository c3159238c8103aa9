// What the files of the WebDAV back end share: the client instance and the
// arguments every client call takes, the retry rule, the server name of a
// member, and the release of a file object whose failures are logged.
#pragma once
#include <cstdint>
#include <string>

#include "libio_webdav.h"
#include "outside_webcoll.h"

namespace zyn::libio::webdav {

// Transient failures are retried: every client call is made at most this
// many times.
constexpr int kTries = 3;

// Log texts of message set 17.
constexpr int32_t kLockMissingMessage = 189;   // an input open goes on without a server lock
constexpr int32_t kUnlockFailedMessage = 190;  // an unlock failed
constexpr int32_t kReleaseFailedMessage = 191; // a file object's release failed
constexpr int32_t kClearTextMessage = 192;     // USER and PASSWORD go to an http:// URL
constexpr int32_t kServerFailedMessage = 193;  // the server could not be reached or refused a request

WebcollExtension *client();
TKPool *pool();
// Transcoders A (session to server) and B (server to session).
TranscodePipeline *to_server();
TranscodePipeline *from_server();

webdav_lib *record_of(const VC_PDI *pdi);
WebcollLibrary *library_of(const VC_PDI *pdi);

// Calls `call` until it answers one of the codes `stop` accepts, at most
// kTries times; the last answer.
template <typename Call, typename Stop>
TKStatus retried(Call call, Stop stop) {
  TKStatus rc = 0;
  for (int i = 0; i < kTries; ++i) {
    rc = call();
    if (stop(rc)) break;
  }
  return rc;
}
template <typename Call>
TKStatus retried(Call call) {
  return retried(call, [](TKStatus rc) { return rc == 0; });
}

// The server file name of a member: the name (lower-cased unless the
// reference keeps case), ".", the extension of its type for the library's
// engine. False for a name no server file may have.
bool server_name(const MemberRef &member, const VC_PDI *pdi, std::string *out);
// The last component of a path.
std::string last_component(const char *path, int32_t length);
// The lock request of a library: LOCKDURATION minutes, else 1800 seconds.
WebcollLockRequest lock_request(const VC_PDI *pdi, int32_t kind);

// The file object of a server file name (get_file, retried), or null.
WebcollFile *file_named(WebcollLibrary *library, const std::string &name);

// Unlock and release, each tried kTries times; a failure that remains is
// written to the log, never swallowed.
void unlock_file(WebcollFile *file);
void release_file(WebcollFile *file);
// The library object's release, tried kTries times.
void release_library(WebcollLibrary *library);
inline void drop_file(WebcollFile *file) {
  unlock_file(file);
  release_file(file);
}
// Logs that the server of the library could not be reached or refused
// `request` (a file name) with the client's last answer.
void log_server_failure(const VC_PDI *pdi, const std::string &request, TKStatus status);
// The member reference after the name-edit routine, and as messages show it.
MemberRef edited_member(const MemberRef &member);
std::string shown_member(const MemberRef &member);
// Sets the values of 0x8000381f: "A       ", the member, "another process".
void locked_values(const MemberRef &member);

// Wipes and frees a NUL-terminated copy of `length` bytes (system pool).
void wipe_free(char *text, int32_t length);
// A NUL-terminated copy in a zero-filled block of `length` + 8 bytes (no
// text: the empty block), or null.
char *copy_text(const char *text, int32_t length);

}  // namespace zyn::libio::webdav

namespace zyn::libio::webdav {
// Deletes a server file by name: 0, 0x80403809, 0x8000381f (with its
// values), 0x8000382e when it is newer than `datetime`, else 0x80403821.
int32_t server_delete(VC_PDI *pdi, const std::string &name, const MemberRef &member, double datetime);
}  // namespace zyn::libio::webdav
