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
constexpr int32_t kServerSlowMessage = 194;    // an exchange outlived its deadline
constexpr int32_t kCacheRefusedMessage = 195;  // the cache root was not the user's own
constexpr int32_t kUpdateKeptMessage = 196;    // an update the server did not take is kept aside

WebcollExtension *client();
TKPool *pool();
// Transcoders A (session to server) and B (server to session).
TranscodePipeline *to_server();
TranscodePipeline *from_server();

webdav_lib *record_of(const VC_PDI *pdi);
WebcollLibrary *library_of(const VC_PDI *pdi);

// The word the client watches during an exchange: the task manager's
// shutdown request (null before the task manager).
const volatile int64_t *shutdown_word();
// True while a shutdown is asked for.
bool shutting_down();
// Whether another try can help: not after a deadline passed (the server
// had its time) nor while the session ends.
inline bool worth_another_try(TKStatus rc) { return rc != TK_WEBCOLL_SERVER_TIMEOUT && !shutting_down(); }
// The seconds of a library's exchanges: its WEBDAVTIMEOUT, else 0 (the
// client's default).
uint32_t exchange_seconds(const vc_libopts *options);

// Calls `call` until it answers one of the codes `stop` accepts, at most
// kTries times and no more once another try cannot help; the last answer.
template <typename Call, typename Stop>
TKStatus retried(Call call, Stop stop) {
  TKStatus rc = 0;
  for (int i = 0; i < kTries; ++i) {
    rc = call();
    if (stop(rc) || !worth_another_try(rc)) break;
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

// A file object's server file name ("?" without one).
std::string file_text(const WebcollFile *file);
// The file object of a server file name (get_file, retried), or null with
// the client's reason in *why.
WebcollFile *file_named(WebcollLibrary *library, const std::string &name, TKStatus *why = nullptr);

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
// `request` (a file name) with the client's last answer, or did not finish
// it in time; the URL as messages show it, without credentials.
void log_server_failure(const VC_PDI *pdi, const std::string &request, TKStatus status);
void log_server_failure(const std::string &url, const vc_libopts *options, const std::string &request,
                        TKStatus status);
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
// Keeps the local copy of an update the server did not take where no open
// of the library takes it over: a name of its own in the folder "unsaved"
// of the library's cache, named in the log with the member. The copy's own
// name goes unless an open of the member still reads it (`still_read`).
void keep_unsaved_copy(const WCPF *f, const std::string &local, bool still_read);
// Removes that folder when it holds nothing.
void forget_unsaved_folder(const VC_PDI *pdi);
// Deletes a server file by name: 0, 0x80403809, 0x8000381f (with its
// values), 0x8000382e when it is newer than `datetime`, else 0x80403821.
int32_t server_delete(VC_PDI *pdi, const std::string &name, const MemberRef &member, double datetime);
}  // namespace zyn::libio::webdav
