// A WebDAV library's record: the client's library object made at
// assignment and released at the last deassignment, with the copies of its
// credentials; its local cache directory and information list.
#include <cstring>
#include <strings.h>

#include "host/disk_internal.h"
#include "libio_host.h"
#include "libio_internal.h"
#include "rc_common.h"
#include "rc_libio.h"
#include "system_storage.h"
#include "webdav_internal.h"

using namespace zyn::libio::webdav;
using zyn::extio::system_alloc;
using zyn::extio::system_free;

namespace {

// Credentials over plain HTTP travel readable: the log says so, without
// showing them.
void warn_clear_text(const VC_PDI *pdi, const vc_libopts *o) {
  if (!o->user && !o->password) return;
  if (pdi->path_len < 7 || strncasecmp(pdi->path, "http://", 7) != 0) return;
  zyn::libio::log_message_text(zyn::libio::kLibMessageSet, kClearTextMessage, zyn::libio::shown_path(pdi).c_str());
}

// A cache root the client did not take (another user's, a link, a file):
// the log names it and where the copies went instead.
void warn_refused_cache(const VC_PDI *pdi, const WebcollLibrary *lib) {
  if (!lib->refused_cache || lib->refused_length <= 0) return;
  const std::string format = zyn::libio::message_format(zyn::libio::kLibMessageSet, kCacheRefusedMessage);
  const std::string refused(lib->refused_cache, static_cast<size_t>(lib->refused_length));
  const std::string used(lib->cache_path ? lib->cache_path : "", static_cast<size_t>(lib->cache_length));
  if (!format.empty())
    zyn::libio::task_log(format.c_str(), refused.c_str(), zyn::libio::shown_path(pdi).c_str(), used.c_str());
}

void free_record(webdav_lib *r) {
  wipe_free(r->user, r->user_len);
  wipe_free(r->password, r->password_len);
  memset(r, 0, sizeof *r);
  system_free(r, sizeof *r);
}

}  // namespace

extern "C" {

int32_t hc_webdav_assign_library(VC_PDI *pdi) {
  WebcollExtension *wc = client();
  if (!pdi || !wc || !wc->create_library) return RC_LIB_BAD_PASSWORD;
  const vc_libopts empty{};
  const vc_libopts *o = pdi->libopts_list ? pdi->libopts_list : &empty;
  WebcollLibraryParams params{};
  params.url = pdi->path;
  params.url_length = pdi->path_len;
  params.proxy = o->proxy;
  params.proxy_length = o->proxy_len;
  params.user = o->user;
  params.user_length = o->user ? static_cast<int64_t>(strlen(o->user)) : 0;
  params.password = o->password;
  params.password_length = o->password_len;
  params.local_cache = o->localcache;
  params.local_cache_length = o->localcache ? static_cast<int64_t>(strlen(o->localcache)) : 0;
  params.to_server = to_server();
  params.from_server = from_server();
  params.stop = shutdown_word();
  params.timeout = exchange_seconds(o);
  warn_clear_text(pdi, o);
  WebcollLibrary *lib = nullptr;
  TKStatus status = 0;
  for (int i = 0; i < kTries && !lib; ++i) {
    params.status = 0;
    lib = wc->create_library(wc, &params, pool());
    status = static_cast<TKStatus>(params.status);
    if (status == TK_WEBCOLL_COLLECTION_NOT_AUTHORIZED || status == TK_WEBCOLL_COLLECTION_NOT_FOUND ||
        !worth_another_try(status))
      break;
  }
  if (!lib) {
    if (status == TK_WEBCOLL_COLLECTION_NOT_AUTHORIZED) return RC_LIB_NOT_ACCESSIBLE;
    if (status == TK_WEBCOLL_COLLECTION_NOT_FOUND) return RC_LIB_LIBRARY_MISSING;
    // A server that cannot be reached is said as the opens and closes say it.
    log_server_failure(pdi, "the collection", status);
    return RC_LIB_BAD_PASSWORD;
  }
  warn_refused_cache(pdi, lib);
  auto *r = static_cast<webdav_lib *>(system_alloc(sizeof(webdav_lib)));
  if (!r) {
    release_library(lib);
    return RC_NOMEM;
  }
  r->server_lib = lib;
  pdi->device_data = r;
  r->user = copy_text(o->user, o->user_len);
  r->user_len = o->user_len;
  r->password = copy_text(o->password, o->password_len);
  r->password_len = o->password_len;
  if (!r->user || !r->password) {
    free_record(r);
    release_library(lib);
    pdi->device_data = nullptr;
    return RC_NOMEM;
  }
  return 0;
}

int32_t hc_webdav_deassign_library(VC_PDI *pdi) {
  if (!pdi || pdi->refcount > 0) return 0;
  auto *r = static_cast<webdav_lib *>(pdi->device_data);
  if (!r) return 0;
  if (auto *lib = static_cast<WebcollLibrary *>(r->server_lib)) {
    lib->flags &= ~WEBCOLL_LIBRARY_IN_USE;
    // Kept updates stay with their folder; an empty one goes with the cache.
    forget_unsaved_folder(pdi);
    release_library(lib);
  }
  free_record(r);
  pdi->device_data = nullptr;
  return 0;
}

int32_t hc_webdav_local_cache(VC_PDI *pdi, const char **path, int32_t *length) {
  if (!pdi || !path || !length) return -1;
  const WebcollLibrary *lib = library_of(pdi);
  if (lib && lib->cache_path) {
    *path = lib->cache_path;
    *length = static_cast<int32_t>(lib->cache_length);
  } else {
    *path = pdi->path;
    *length = pdi->path_len;
  }
  return 0;
}

int32_t hc_webdav_vvcinfs(xinfo_list **out, VC_PDI *pdi) {
  const char *path = nullptr;
  int32_t length = 0;
  if (hc_webdav_local_cache(pdi, &path, &length) != 0) return RC_LIB_HOST_FAILURE;
  return vvcinfs(out, pdi, path, length, nullptr);
}

int32_t hc_webdav_is_library(void) { return 0; }
int32_t hc_webdav_delete_library(void) { return RC_LIB_NOT_ACCESSIBLE; }

}  // extern "C"
