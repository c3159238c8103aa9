// Listings: the files of a collection (sub-collections left out), sorted
// by name, as a chain the caller walks with the listing's cursor.
#include <ne_uri.h>
#include <ne_utils.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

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

// The name of a member from the path the server gave: its last segment,
// unescaped and in the session encoding; "" when it cannot be a file name
// here (such a member is left out).
std::string member_name(const std::string &href, TranscodePipeline *from_server) {
  std::string p = href;
  if (p.empty() || p.back() == '/') return "";
  const std::string segment = p.substr(p.rfind('/') + 1);
  char *u = ne_path_unescape(segment.c_str());
  if (!u) return "";
  const std::string utf8 = u;
  ne_free(u);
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
    if (query_members(lib, lib->path, &members) != 207) return nullptr;
  }
  std::vector<std::pair<std::string, const Resource *>> files;
  for (const Resource &r : members)
    if (!r.collection) {
      std::string name = member_name(r.href, from_server ? from_server : lib->from_server);
      if (!name.empty()) files.emplace_back(std::move(name), &r);
    }
  std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  auto *listing = new (std::nothrow) Listing();
  if (!listing) return nullptr;
  WebcollEntry **tail = &listing->entries;
  for (const auto &[name, r] : files) {
    auto *e = static_cast<WebcollEntry *>(calloc(1, sizeof(WebcollEntry)));
    char *text = static_cast<char *>(malloc(name.size() + 1));
    if (!e || !text) {
      free(e);
      free(text);
      free_entries(listing->entries);
      delete listing;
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
