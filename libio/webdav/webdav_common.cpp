// The WebDAV back end's shared helpers: the client and its call arguments,
// server names of members, lock requests, and the logged release of file
// objects.
#include <cctype>
#include <climits>
#include <cstring>

#include "base_gcb.h"
#include "extio_kernel.h"
#include "host/disk_internal.h"
#include "libio_internal.h"
#include "options_services.h"
#include "system_storage.h"
#include "util_transcoding.h"
#include "webdav_internal.h"

using zyn::extio::system_alloc;
using zyn::extio::system_free;

namespace zyn::libio::webdav {

namespace {

// The kernel transcoders of the transcoding block that names travel with.
constexpr int kSessionToServer = 2, kServerToSession = 3;

// The global anchor and its transcoding block are read anew on each call, so a null answer while
// either is unset is not remembered. The index is not checked here; the callers below pass only
// the two constants above.
TranscodePipeline *transcoder(int index) {
  const GCB *g = v_global_gcb_anchor;
  const TranscodingBlock *tb = g ? g->transcoding_block : nullptr;
  return tb ? static_cast<TranscodePipeline *>(tb->kernel_transcoders[index]) : nullptr;
}

// Gives the message text followed by the code as eight hex digits, so a status of 0x1F ends in
// "0x0000001F". The ten characters and their NUL fit the 16-byte buffer.
std::string status_text(TKStatus rc) {
  char hex[16];
  snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(rc));
  return std::string(errtxt(static_cast<uint32_t>(rc))) + " " + hex;
}

}  // namespace

// The name is copied by its counted length, so it needs no terminating NUL.
std::string file_text(const WebcollFile *file) {
  return file && file->name && file->name_length > 0
             ? std::string(file->name, static_cast<size_t>(file->name_length))
             : std::string("?");
}

void log_server_failure(const std::string &url, const vc_libopts *options, const std::string &request,
                        TKStatus status) {
  // A deadline that passed has its own message, which names the seconds waited instead of a
  // status.
  if (status == TK_WEBCOLL_SERVER_TIMEOUT) {
    // Zero seconds means the client's default applied, so the log shows that default rather than
    // 0.
    const uint32_t seconds = exchange_seconds(options);
    const std::string format = message_format(kLibMessageSet, kServerSlowMessage);
    if (!format.empty())
      task_log(format.c_str(), url.c_str(), request.c_str(),
               static_cast<int32_t>(seconds ? seconds : WEBCOLL_DEFAULT_TIMEOUT_SECONDS));
    return;
  }
  // A zero status carries no failure text, so it is written as "no answer".
  const std::string what = request + " (" + (status ? status_text(status) : std::string("no answer")) + ")";
  log_message_texts(kLibMessageSet, kServerFailedMessage, url.c_str(), what.c_str());
}

void log_server_failure(const VC_PDI *pdi, const std::string &request, TKStatus status) {
  log_server_failure(shown_path(pdi), pdi ? pdi->libopts_list : nullptr, request, status);
}

// Hands out the address and not the value: the client can then see a shutdown that is asked for
// while an exchange is already running.
const volatile int64_t *shutdown_word() {
  const GCB *g = v_global_gcb_anchor;
  return g && g->task_block ? &g->task_block->shutdown_pending : nullptr;
}

bool shutting_down() {
  const volatile int64_t *word = shutdown_word();
  return word && *word != 0;
}

// Limits the option to one hour: 30 stays 30, 7200 becomes 3600, and 0 or a negative value becomes
// 0.
uint32_t exchange_seconds(const vc_libopts *options) {
  constexpr int32_t kLongest = 3600;
  const int32_t seconds = options ? options->webdavtimeout : 0;
  return seconds <= 0 ? 0u : static_cast<uint32_t>(seconds < kLongest ? seconds : kLongest);
}

WebcollExtension *client() {
  const VC_GCB *g = vc_gcb();
  return g ? static_cast<WebcollExtension *>(g->webdav_client) : nullptr;
}

TKPool *pool() { return zyn::extio::kernel_default_pool(); }
TranscodePipeline *to_server() { return transcoder(kSessionToServer); }
TranscodePipeline *from_server() { return transcoder(kServerToSession); }

// device_data is an untyped pointer, so the PDI_WEBDAV flag is tested before it is cast to this
// back end's record.
webdav_lib *record_of(const VC_PDI *pdi) {
  return pdi && (pdi->flags & PDI_WEBDAV) ? static_cast<webdav_lib *>(pdi->device_data) : nullptr;
}

WebcollLibrary *library_of(const VC_PDI *pdi) {
  const webdav_lib *r = record_of(pdi);
  return r ? static_cast<WebcollLibrary *>(r->server_lib) : nullptr;
}

// Builds the name in a local string and writes *out only on success, so a refused name leaves the
// caller's string as it was.
bool server_name(const MemberRef &member, const VC_PDI *pdi, std::string *out) {
  int32_t n = member.name_len;
  // The length must be checked before the trim below, which indexes the fixed-size name array from
  // its end.
  if (n <= 0 || n > static_cast<int32_t>(sizeof member.name)) return false;
  while (n > 0 && member.name[n - 1] == ' ') --n;
  if (n == 0) return false;
  std::string name(member.name, static_cast<size_t>(n));
  // The name becomes a path in the local cache and a URL on the server: it
  // may not climb out of either.
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos || name == "." || name == "..")
    return false;
  // Only the member name is folded here, before the extension is added. The cast to unsigned char
  // matters because tolower is undefined for negative char values.
  if (!(member.entry.flags & LNE_KEEP_CASE))
    for (char &c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  const int32_t type = vc_memtype_to_idx(member.type);
  int32_t engine = pdi ? pdi->engine : 0;
  // An engine out of range falls back to the first table row, while a type out of range refuses
  // the name.
  if (engine < 0 || engine >= kLibEngines) engine = 0;
  if (type < 0 || type >= kMemberTypes) return false;
  name += '.';
  // One length serves all types of an engine. A blank-padded "SALES   " thus becomes "sales", a
  // dot and that many extension characters.
  name.append(hc_extensions[engine][type], static_cast<size_t>(hc_ext_length[engine]));
  *out = name;
  return true;
}

std::string last_component(const char *path, int32_t length) {
  if (!path || length <= 0) return {};
  const std::string p(path, static_cast<size_t>(length));
  // "a/b/c.x" gives "c.x", a path without a slash comes back whole, and one that ends in a slash
  // gives an empty name.
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

WebcollLockRequest lock_request(const VC_PDI *pdi, int32_t kind) {
  WebcollLockRequest r{};
  r.kind = kind;
  r.word = WEBCOLL_LOCK_WORD;
  const int64_t minutes = pdi && pdi->libopts_list ? pdi->libopts_list->lockduration : 0;
  // Minutes become seconds without overflow: 10 gives 600, and from 35791394 minutes on the result
  // is INT32_MAX.
  if (minutes <= 0) r.timeout = WEBCOLL_DEFAULT_TIMEOUT;
  else r.timeout = minutes >= INT32_MAX / 60 ? INT32_MAX : static_cast<int32_t>(minutes * 60);
  return r;
}

WebcollFile *file_named(WebcollLibrary *library, const std::string &name, TKStatus *why) {
  TKStatus ignored = 0;
  if (!why) why = &ignored;
  *why = TK_WEBCOLL_SERVICE_FAILED;
  // Leaving here keeps the general service failure in *why, since the client was not asked.
  if (!library || !library->get_file || name.empty()) return nullptr;
  WebcollFileParams params{};
  params.name = name.data();
  params.name_length = static_cast<int64_t>(name.size());
  params.to_server = to_server();
  params.from_server = from_server();
  WebcollFile *file = nullptr;
  // get_file answers with a pointer, not a status, so the loop is written out instead of using
  // retried(); the reason comes from the library's last_status.
  for (int i = 0; i < kTries && !file; ++i) {
    file = library->get_file(library, &params, pool());
    if (!file) *why = static_cast<TKStatus>(library->last_status);
    if (!file && !worth_another_try(*why)) break;
  }
  if (file) *why = 0;
  return file;
}

void unlock_file(WebcollFile *file) {
  if (!file || !file->unlock) return;
  const TKStatus rc = retried([&] { return file->unlock(file, pool()); });
  if (rc != 0)
    log_message_texts(kLibMessageSet, kUnlockFailedMessage, file_text(file).c_str(), status_text(rc).c_str());
}

void release_file(WebcollFile *file) {
  if (!file || !file->release_file) return;
  // The name is copied before the release, because the log line below must not read the file
  // object afterwards.
  const std::string name = file_text(file);
  const TKStatus rc = retried([&] { return file->release_file(file, pool()); });
  if (rc != 0) log_message_texts(kLibMessageSet, kReleaseFailedMessage, name.c_str(), status_text(rc).c_str());
}

// The result starts as a copy of the member, so it comes back unchanged when no edit routine is
// set.
MemberRef edited_member(const MemberRef &member) {
  MemberRef out = member;
  const VC_GCB *g = vc_gcb();
  if (g && g->name_edit_routine) {
    using EditFn = void (*)(void *owner, const void *in, void *area);
    // The routine gets its own copy as input, which keeps the caller's const reference out of its
    // reach.
    MemberRef in = member;
    reinterpret_cast<EditFn>(g->name_edit_routine)(in.entry.owner, &in, &out);
  }
  return out;
}

void release_library(WebcollLibrary *library) {
  if (library && library->release_library) retried([&] { return library->release_library(library, pool()); });
}

std::string shown_member(const MemberRef &member) { return member_text(edited_member(member)); }

void locked_values(const MemberRef &member) {
  const MemberRef edited = edited_member(member);
  static const char kHolder[] = "another process";
  // Three values go in as pairs of address and length; the last length leaves out the NUL of the
  // literal.
  wrmksub(3, "A       ", uint64_t{8}, &edited, uint64_t{sizeof edited}, kHolder, uint64_t{sizeof kHolder - 1});
}

// The size is worked out as in copy_text and must stay equal to it, since system_free is told the
// block's size. The volatile pointer keeps the compiler from dropping writes to memory that is
// about to be freed.
void wipe_free(char *text, int32_t length) {
  if (!text) return;
  const size_t bytes = static_cast<size_t>(length > 0 ? length : 0) + 8;
  volatile char *wipe = text;
  for (size_t i = 0; i < bytes; ++i) wipe[i] = 0;
  system_free(text, bytes);
}

char *copy_text(const char *text, int32_t length) {
  if (length < 0) return nullptr;
  // The 8 spare bytes stay zero and end the text: 5 characters take a 13-byte block. Even length 0
  // gets a block, so null means a negative length or no memory.
  auto *copy = static_cast<char *>(system_alloc(static_cast<size_t>(length) + 8));
  if (copy && text && length > 0) memcpy(copy, text, static_cast<size_t>(length));
  return copy;
}

}  // namespace zyn::libio::webdav
