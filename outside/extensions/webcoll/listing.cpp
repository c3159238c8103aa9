// Listings: the files of a collection (sub-collections left out), sorted
// by name and each name once, as a chain the caller walks with the
// listing's cursor.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "rc_kernel.h"
#include "webcoll_internal.h"

namespace zyn::webcoll {
namespace {

void free_entries(WebcollEntry *e) {
  while (e) {
    WebcollEntry *next = e->next;
    free(const_cast<char *>(e->name));
    free(e);
    e = next;
  }
}

TKStatus release_listing(WebcollListing *l, TKPool *) {
  if (!l) return TK_WEBCOLL_SERVICE_FAILED;
  Listing *listing = state(l);
  free_entries(listing->entries);
  delete listing;
  return TK_OK;
}

// The name of a member in the session encoding; "" when it cannot be a
// file name here (such a member is left out).
std::string session_name(const std::string &utf8, TranscodePipeline *from_server) {
  std::string name;
  if (!safe_name(utf8) || !transcode(from_server, utf8.data(), static_cast<int64_t>(utf8.size()), &name) ||
      !safe_name(name))
    return "";
  return name;
}

}  // namespace

WebcollListing *open_listing(WebcollLibrary *l, TranscodePipeline *from_server, uint64_t, TKPool *) {
  if (!l) return nullptr;
  Library *lib = state(l);
  std::vector<Resource> members;
  {
    Locked hold(lib);
    const int code = query_members(lib, &members);
    if (code != 207) {
      l->last_status = static_cast<uint32_t>(code >= 200 && code < 300 ? TK_WEBCOLL_XML_RESPONSE_UNEXPECTED
                                                                       : status_of(code, false));
      return nullptr;
    }
  }
  std::vector<std::pair<std::string, const Resource *>> files;
  for (const Resource &r : members)
    if (!r.collection) {
      std::string name = session_name(r.name, from_server ? from_server : lib->from_server);
      if (!name.empty()) files.emplace_back(std::move(name), &r);
    }
  // Two server names may come out as one session name: the first is listed.
  std::stable_sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  files.erase(std::unique(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.first == b.first; }),
              files.end());
  auto *listing = new (std::nothrow) Listing();
  if (!listing) {
    l->last_status = static_cast<uint32_t>(TK_E_NOMEM);
    return nullptr;
  }
  WebcollEntry **tail = &listing->entries;
  for (const auto &[name, r] : files) {
    auto *e = static_cast<WebcollEntry *>(calloc(1, sizeof(WebcollEntry)));
    char *text = static_cast<char *>(malloc(name.size() + 1));
    if (!e || !text) {
      free(e);
      free(text);
      free_entries(listing->entries);
      delete listing;
      l->last_status = static_cast<uint32_t>(TK_E_NOMEM);
      return nullptr;
    }
    memcpy(text, name.c_str(), name.size() + 1);
    e->name = text;
    e->name_length = static_cast<int64_t>(name.size());
    e->modified = r->properties.modified;
    e->size = r->properties.size;
    *tail = e;
    tail = &e->next;
  }
  WebcollListing &pub = listing->pub;
  pub.release_listing = release_listing;
  pub.head.next = listing->entries;
  pub.cursor = &pub.head;
  pub.own = listing;
  return &pub;
}

}  // namespace zyn::webcoll
