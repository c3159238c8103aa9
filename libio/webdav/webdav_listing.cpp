// Listings of a WebDAV collection: the directory stream of the engine test,
// the library listing of the device vector, and the size and modified
// columns of a listed file.
#include <cstring>

#include "base_pool_calls.h"
#include "rc_common.h"
#include "rc_libio.h"
#include "system_storage.h"
#include "webdav_internal.h"

using namespace zyn::libio::webdav;
using zyn::extio::system_alloc;
using zyn::extio::system_free;

namespace {

// Host directory answers of the stream.
constexpr int32_t kStreamRefused = 13, kStreamMissing = 2, kStreamNoMemory = 12, kStreamFailed = -1, kStreamEnd = 4097;
// Names this long cannot be member files; the stream shows them as "x".
constexpr int64_t kLongName = 42;
// Room of the name buffer of a library listing (wcdread's).
constexpr int64_t kListingNameRoom = 1024;

// The stream owns both objects: opendir makes a library just for it, and closedir releases the
// listing and then that library.
struct DirectoryStream {
  WebcollLibrary *library;
  WebcollListing *listing;
};

// The library's listing, or null with the client's reason in *why.
WebcollListing *open_listing(WebcollLibrary *lib, TKStatus *why) {
  // A null library or one without open_listing skips the loop, and *why keeps the general service
  // failure.
  WebcollListing *listing = nullptr;
  *why = TK_WEBCOLL_SERVICE_FAILED;
  for (int i = 0; i < kTries && !listing && lib && lib->open_listing; ++i) {
    listing = lib->open_listing(lib, from_server(), 0, pool());
    if (!listing) *why = static_cast<TKStatus>(lib->last_status);
    if (!listing && !worth_another_try(*why)) break;
  }
  if (listing) *why = 0;
  return listing;
}

// No listing counts as released, so callers need not test for one.
TKStatus release_listing(WebcollListing *listing) {
  if (!listing || !listing->release_listing) return 0;
  return retried([&] { return listing->release_listing(listing, pool()); });
}

// The cursor's next entry, or null at the end.
const WebcollEntry *next_entry(WebcollListing *listing) {
  if (!listing || !listing->cursor) return nullptr;
  // The cursor moves before it is read, so the element it stands on at first is not returned. At
  // the end it becomes null, and further calls keep answering null.
  listing->cursor = listing->cursor->next;
  return listing->cursor;
}

}  // namespace

extern "C" {

int32_t hc_webdav_opendir(void **dir, const char *url, int32_t length, vc_libopts *options) {
  if (!dir || !url || length <= 0) return kStreamFailed;
  *dir = nullptr;
  if (hc_load_webcoll() != 0) return kStreamFailed;
  WebcollExtension *wc = client();
  if (!wc->create_library) return kStreamFailed;
  auto *stream = static_cast<DirectoryStream *>(system_alloc(sizeof(DirectoryStream)));
  if (!stream) return kStreamNoMemory;
  WebcollLibraryParams params{};
  params.url = url;
  params.url_length = length;
  // Without options the proxy and credentials stay zero from the initialiser, and
  // exchange_seconds(nullptr) gives the client's default time.
  if (options) {
    params.proxy = options->proxy;
    params.proxy_length = options->proxy_len;
    params.user = options->user;
    params.user_length = options->user_len;
    params.password = options->password;
    params.password_length = options->password_len;
  }
  params.to_server = to_server();
  params.from_server = from_server();
  // A stream only lists names and downloads nothing, so its library asks for no local cache.
  params.flags = WEBCOLL_NO_LOCAL_CACHE;
  params.stop = shutdown_word();
  params.timeout = exchange_seconds(options);
  // The library is asked for once, without the retries of an assignment; the client's status is
  // then turned into a host directory code.
  stream->library = wc->create_library(wc, &params, pool());
  if (!stream->library) {
    system_free(stream, sizeof *stream);
    if (static_cast<TKStatus>(params.status) == TK_WEBCOLL_COLLECTION_NOT_AUTHORIZED) return kStreamRefused;
    if (static_cast<TKStatus>(params.status) == TK_WEBCOLL_COLLECTION_NOT_FOUND) return kStreamMissing;
    if (static_cast<TKStatus>(params.status) == TK_E_NOMEM) return kStreamNoMemory;
    return kStreamFailed;
  }
  TKStatus why = 0;
  stream->listing = open_listing(stream->library, &why);
  if (!stream->listing) {
    // Undoes the steps above in reverse order. *dir is still null here, so the caller gets no
    // half-made stream.
    release_library(stream->library);
    system_free(stream, sizeof *stream);
    return kStreamFailed;
  }
  *dir = stream;
  return 0;
}

// Writes at most 41 bytes and no terminating NUL; the caller must go by *length.
int32_t hc_webdav_readdir(void *dir, char *name, int32_t *length) {
  auto *stream = static_cast<DirectoryStream *>(dir);
  if (!stream || !name || !length) return kStreamFailed;
  const WebcollEntry *e = next_entry(stream->listing);
  if (!e) return kStreamEnd;
  // An unusable name still yields an entry, so the caller does not take it for the end of the
  // stream: 41 characters are copied, 42 give "x".
  if (e->name_length >= kLongName || e->name_length < 0 || !e->name) {
    name[0] = 'x';
    *length = 1;
    return 0;
  }
  memcpy(name, e->name, static_cast<size_t>(e->name_length));
  *length = static_cast<int32_t>(e->name_length);
  return 0;
}

int32_t hc_webdav_closedir(void *dir) {
  auto *stream = static_cast<DirectoryStream *>(dir);
  if (!stream) return kStreamFailed;
  // The listing goes before the library it came from. A failure here does not stop the rest of the
  // cleanup, and it alone decides the return code.
  const TKStatus rc = release_listing(stream->listing);
  // The in-use flag is cleared before the release, as the last deassignment does for an assigned
  // library.
  if (stream->library) stream->library->flags &= ~WEBCOLL_LIBRARY_IN_USE;
  release_library(stream->library);
  system_free(stream, sizeof *stream);
  return rc == 0 ? 0 : kStreamFailed;
}

// The handle is the listing itself. Its library belongs to the assigned library's record, so
// closing the handle releases the listing alone.
int32_t hc_webdav_open_library(LibraryNameEntry *entry, void **handle) {
  if (!handle) return RC_LIB_BAD_PASSWORD;
  const VC_PDI *pdi = entry ? entry->pdi : nullptr;
  TKStatus why = 0;
  *handle = open_listing(library_of(pdi), &why);
  if (*handle) return 0;
  log_server_failure(pdi, "the listing", why);
  return RC_LIB_BAD_PASSWORD;
}

int32_t hc_webdav_read_library(void *listing, char *name, int32_t *length) {
  if (!name || !length) return RC_NO_SUBSTITUTION;
  // Unlike the directory stream, this reader passes over unusable names and goes on to the next
  // entry. A name of 1024 bytes still fits, one of 1025 is skipped, and no NUL is added.
  for (;;) {
    const WebcollEntry *e = next_entry(static_cast<WebcollListing *>(listing));
    if (!e) return RC_NO_SUBSTITUTION;
    // A name the caller's buffer cannot hold is no member file.
    if (!e->name || e->name_length <= 0 || e->name_length > kListingNameRoom) continue;
    memcpy(name, e->name, static_cast<size_t>(e->name_length));
    *length = static_cast<int32_t>(e->name_length);
    return 0;
  }
}

int32_t hc_webdav_close_library(void *listing, uint32_t) {
  return release_listing(static_cast<WebcollListing *>(listing)) == 0 ? 0 : RC_LIB_HOST_FAILURE;
}

// Describes the entry the cursor stands on, which is the one the last read returned; the cursor is
// not moved. With no current entry both values are 0.
int32_t hc_webdav_data(VC_DIR *dir, const char *, int32_t, void **columns) {
  if (!dir || !dir->pool) return RC_NOMEM;
  const auto *listing = static_cast<const WebcollListing *>(dir->handle);
  const WebcollEntry *e = listing ? listing->cursor : nullptr;
  constexpr uint64_t kCell = sizeof(MemberListColumn);
  auto *size = static_cast<MemberListColumn *>(allocate_from(dir->pool, kCell, WM_ZERO));
  auto *modified = size ? static_cast<MemberListColumn *>(allocate_from(dir->pool, kCell, WM_ZERO)) : nullptr;
  // Both cells must exist before the directory is touched, so a failed second allocation only has
  // to give back the first.
  if (!modified) {
    if (size) free_to(dir->pool, size, kCell, 0);
    return RC_NOMEM;
  }
  size->kind = MEMBER_COLUMN_SIZE;
  size->value.number = e ? static_cast<double>(e->size) : 0.0;
  modified->kind = MEMBER_COLUMN_MODIFIED;
  modified->value.number = e ? e->modified : 0.0;
  // The cells carry two links: next joins this entry's size to its modified time, while chain runs
  // through all cells of the directory. With an older cell X at the head, the chain becomes size,
  // modified, X.
  size->next = modified;
  modified->chain = static_cast<MemberListColumn *>(dir->columns);
  size->chain = modified;
  dir->columns = size;
  if (columns) *columns = size;
  return 0;
}

}  // extern "C"
