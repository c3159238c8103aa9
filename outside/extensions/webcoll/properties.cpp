// PROPFIND: sizes, dates and the collection mark of one resource or of a
// collection's members.
#include <ne_dates.h>
#include <ne_basic.h>
#include <ne_props.h>
#include <ne_request.h>
#include <ne_uri.h>
#include <stdlib.h>
#include <string.h>

#include "webcoll_internal.h"

namespace zyn::webcoll {
namespace {

const ne_propname kProps[] = {
    {"DAV:", "getcontentlength"}, {"DAV:", "getlastmodified"}, {"DAV:", "creationdate"},
    {"DAV:", "resourcetype"},     {nullptr, nullptr},
};

struct Gather {
  std::vector<Resource> *found;
};

double to_datetime(time_t t) { return t == static_cast<time_t>(-1) ? 0.0 : static_cast<double>(t) + kEpoch1960; }

}  // namespace

void read_properties(const char *length, const char *modified, const char *created, const char *type, Resource *r) {
  if (length) {
    char *end = nullptr;
    const long long n = strtoll(length, &end, 10);
    r->properties.size = end != length && n >= 0 ? n : 0;
  }
  if (modified) r->properties.modified = to_datetime(ne_httpdate_parse(modified));
  if (created) {
    const time_t t = ne_iso8601_parse(created);
    r->has_created = t != static_cast<time_t>(-1);
    r->properties.created = to_datetime(t);
  }
  if (type) r->collection = strstr(type, "collection") != nullptr;
}

namespace {

void result(void *userdata, const ne_uri *uri, const ne_prop_result_set *set) {
  auto *g = static_cast<Gather *>(userdata);
  Resource r;
  r.href = uri && uri->path ? uri->path : "";
  read_properties(ne_propset_value(set, &kProps[0]), ne_propset_value(set, &kProps[1]),
                  ne_propset_value(set, &kProps[2]), ne_propset_value(set, &kProps[3]), &r);
  g->found->push_back(std::move(r));
}

int propfind(Library *lib, const std::string &path, int depth, std::vector<Resource> *out) {
  ne_propfind_handler *h = ne_propfind_create(lib->session, path.c_str(), depth);
  Gather g{out};
  const int rc = ne_propfind_named(h, kProps, result, &g);
  int code = ne_get_status(ne_propfind_get_request(h))->code;
  if (rc != NE_OK && code < 300) {
    // A 207 whose body made no sense, or an exchange that broke off.
    code = code == 207 ? -1 : 0;
    out->clear();
  }
  ne_propfind_destroy(h);
  return code;
}

}  // namespace

std::string plain(const std::string &path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  char *u = ne_path_unescape(p.c_str());
  if (!u) return p;
  std::string r = u;
  ne_free(u);
  return r;
}

int query_one(Library *lib, const std::string &path, Resource *out) {
  std::vector<Resource> found;
  const int code = propfind(lib, path, NE_DEPTH_ZERO, &found);
  if (code == 207) {
    if (found.empty()) return -1;
    *out = found.front();
  }
  return code;
}

int query_members(Library *lib, const std::string &path, std::vector<Resource> *out) {
  std::vector<Resource> found;
  const int code = propfind(lib, path, NE_DEPTH_ONE, &found);
  const std::string self = plain(path);
  out->clear();
  for (Resource &r : found)
    if (plain(r.href) != self) out->push_back(std::move(r));
  return code;
}

}  // namespace zyn::webcoll
