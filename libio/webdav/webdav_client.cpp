// The client extension `webcoll`: its load on first use, the password's
// normalised form, and the debugging helpers that name its codes and show
// a file's allowed methods.
#include <cstring>

#include "extio_kernel.h"
#include "libio_internal.h"
#include "webdav_internal.h"

using namespace zyn::libio::webdav;

namespace {

// Loads the WebDAV client extension into the global block and calls it to normalise passwords; the
// rest turns codes and method bits into text. hc_webdav_normalize_password goes through
// hc_load_webcoll first, so the extension is there before its function is looked up. errtxt and
// dumpFileCharacteristics depend only on the two constant tables and on what they are passed, so
// they work without a loaded extension.
struct NamedCode {
  uint32_t code;
  const char *name;
};
// Kept apart from NamedCode because these codes have the type TKStatus; errtxt casts them to
// unsigned before comparing.
struct NamedStatus {
  TKStatus code;
  const char *name;
};
// Searched from the top, so the first entry with a code decides its name. A status added to the
// client needs an entry here, or errtxt reports it as unknown.
constexpr NamedStatus kCodeNames[] = {
    {0, "TK_OK"},
    {TK_WEBCOLL_COLLECTION_URL_BAD, "TK_WEBCOLL_COLLECTION_URL_BAD"},
    {TK_WEBCOLL_COLLECTION_NOT_AUTHORIZED, "TK_WEBCOLL_COLLECTION_NOT_AUTHORIZED"},
    {TK_WEBCOLL_COLLECTION_NOT_FOUND, "TK_WEBCOLL_COLLECTION_NOT_FOUND"},
    {TK_WEBCOLL_FILE_LOCKED, "TK_WEBCOLL_FILE_LOCKED"},
    {TK_WEBCOLL_FILE_LOCKED_BY_SELF, "TK_WEBCOLL_FILE_LOCKED_BY_SELF"},
    {TK_WEBCOLL_FILE_NOT_FOUND, "TK_WEBCOLL_FILE_NOT_FOUND"},
    {TK_WEBCOLL_HANDLE_ACQUIRE_FAILED, "TK_WEBCOLL_HANDLE_ACQUIRE_FAILED"},
    {TK_WEBCOLL_HTTP_STATUS_UNEXPECTED, "TK_WEBCOLL_HTTP_STATUS_UNEXPECTED"},
    {TK_WEBCOLL_LOCKS_NOT_SUPPORTED, "TK_WEBCOLL_LOCKS_NOT_SUPPORTED"},
    {TK_WEBCOLL_LOCK_NOT_OBTAINED, "TK_WEBCOLL_LOCK_NOT_OBTAINED"},
    {TK_WEBCOLL_METHOD_NOT_ALLOWED, "TK_WEBCOLL_METHOD_NOT_ALLOWED"},
    {TK_WEBCOLL_MISSING_CREATION_DATE, "TK_WEBCOLL_MISSING_CREATION_DATE"},
    {TK_WEBCOLL_NEW_FILE, "TK_WEBCOLL_NEW_FILE"},
    {TK_WEBCOLL_NEW_NAME_ALREADY_EXISTS, "TK_WEBCOLL_NEW_NAME_ALREADY_EXISTS"},
    {TK_WEBCOLL_PUT_FILE_LOST, "TK_WEBCOLL_PUT_FILE_LOST"},
    {TK_WEBCOLL_PUT_LOCK_LOST, "TK_WEBCOLL_PUT_LOCK_LOST"},
    {TK_WEBCOLL_SERVICE_FAILED, "TK_WEBCOLL_SERVICE_FAILED"},
    {TK_WEBCOLL_SPACE_INSUFFICIENT, "TK_WEBCOLL_SPACE_INSUFFICIENT"},
    {TK_WEBCOLL_XML_RESPONSE_UNEXPECTED, "TK_WEBCOLL_XML_RESPONSE_UNEXPECTED"},
    {TK_WEBCOLL_SERVER_TIMEOUT, "TK_WEBCOLL_SERVER_TIMEOUT"},
};

// The allowed-methods bits in the order the dump shows them.
constexpr NamedCode kMethods[] = {
    {WEBCOLL_ALLOW_CONNECT, "CONNECT"},
    {WEBCOLL_ALLOW_COPY, "COPY"},
    {WEBCOLL_ALLOW_DELETE, "DELETE"},
    {WEBCOLL_ALLOW_GET, "GET"},
    {WEBCOLL_ALLOW_HEAD, "HEAD"},
    {WEBCOLL_ALLOW_LOCK, "LOCK"},
    {WEBCOLL_ALLOW_MKCOL, "MKCOL"},
    {WEBCOLL_ALLOW_MOVE, "MOVE"},
    {WEBCOLL_ALLOW_OPTIONS, "OPTIONS"},
    {WEBCOLL_ALLOW_POST, "POST"},
    {WEBCOLL_ALLOW_PROPFIND, "PROPFIND"},
    {WEBCOLL_ALLOW_PROPPATCH, "PROPPATCH"},
    {WEBCOLL_ALLOW_PUT, "PUT"},
    {WEBCOLL_ALLOW_SEARCH, "SEARCH"},
    {WEBCOLL_ALLOW_TRACE, "TRACE"},
    {WEBCOLL_ALLOW_UNLOCK, "UNLOCK"},
    {WEBCOLL_ALLOW_ACTIVITY, "ACTIVITY"},
    {WEBCOLL_ALLOW_BASELINE, "BASELINE"},
    {WEBCOLL_ALLOW_CHECKOUT, "CHECKOUT"},
    {WEBCOLL_ALLOW_LABEL, "LABEL"},
    {WEBCOLL_ALLOW_MERGE, "MERGE"},
    {WEBCOLL_ALLOW_VERSION_COLLECTION, "VERSION_COLLECTION"},
    {WEBCOLL_ALLOW_VERSION_CONTROL, "VERSION_CONTROL"},
    {WEBCOLL_ALLOW_VERSION_HISTORY, "VERSION_HISTORY"},
    {WEBCOLL_ALLOW_WORKING_RESOURCE, "WORKING_RESOURCE"},
    {WEBCOLL_ALLOW_WORKSPACE, "WORKSPACE"},
};

}  // namespace

extern "C" {

// The handle stays in the global block and later calls reuse it. A failed load leaves it null, so
// the next call tries again.
int32_t hc_load_webcoll(void) {
  VC_GCB *g = vc_gcb();
  if (!g) return -1;
  if (!g->webdav_client) g->webdav_client = zyn::extio::kernel_load_extension(WEBCOLL_NAME, WEBCOLL_NAME_LENGTH);
  return g->webdav_client ? 0 : -1;
}

// On entry *out_length is the size of out, and on success it is the length written. It keeps its
// old value on failure, though out may have been changed by then. No terminator is added here, so
// callers must go by the length.
int32_t hc_webdav_normalize_password(const char *password, int32_t length, char *out, int32_t *out_length) {
  if (!password || length < 0 || !out || !out_length || *out_length <= 0) return -1;
  if (hc_load_webcoll() != 0) return -1;
  WebcollExtension *wc = client();
  if (!wc->normalize_password) return -1;
  // A 64-bit copy, because the extension gets a pointer to the length and reports the result
  // through it.
  uint64_t room = static_cast<uint64_t>(*out_length);
  WebcollPasswordParams params{};
  params.password = password;
  params.password_length = length;
  params.buffer = out;
  params.length = &room;
  params.to_server = to_server();
  params.from_server = from_server();
  if (wc->normalize_password(wc, &params, pool()) != 0) return -1;
  // Only the low 32 bits are kept, then checked against the buffer: with room for 64 bytes, a
  // result of 65 is refused, and so is 0x80000000, which turns negative.
  const auto n = static_cast<int32_t>(room & 0xffffffffu);
  if (n < 0 || n > *out_length) return -1;
  *out_length = n;
  return 0;
}

// Returns a constant string that the caller must not free, and never null, so it can go straight
// into a log line.
const char *errtxt(uint32_t code) {
  for (const NamedStatus &c : kCodeNames)
    if (static_cast<uint32_t>(c.code) == code) return c.name;
  return "UNKNOWN tkrc";
}

// The argument is untyped but must point to a WebcollFile; null is ignored.
void dumpFileCharacteristics(const void *object) {
  const auto *file = static_cast<const WebcollFile *>(object);
  if (!file) return;
  // The name is copied by its length, as it need not end in a terminator, and a missing or empty
  // one becomes an empty string.
  const std::string name =
      file->name && file->name_length > 0 ? std::string(file->name, static_cast<size_t>(file->name_length)) : "";
  zyn::libio::task_log("++ ServerOpts flags for %s:", name.c_str());
  // Each method gets a line whether allowed or not: with only the GET bit set, the log shows "+
  // ALLOW_GET" and "+ ALLOW_PUT is off".
  for (const NamedCode &m : kMethods)
    zyn::libio::task_log((file->allowed & m.code) ? "+ ALLOW_%s" : "+ ALLOW_%s is off", m.name);
  zyn::libio::task_log("");
}

// Hands its argument back unchanged, so a call can be wrapped around a value without altering the
// result.
int64_t breakpoint(int64_t value) { return value; }

}  // extern "C"
