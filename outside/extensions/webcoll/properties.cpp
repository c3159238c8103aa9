// PROPFIND: sizes, dates and the collection mark of one resource or of a
// collection's members, each response kept or dropped as it is read.
#include <ne_dates.h>
#include <ne_basic.h>
#include <ne_props.h>
#include <ne_request.h>
#include <ne_uri.h>
#include <stdlib.h>
#include <string.h>

#include <set>

#include "webcoll_internal.h"

namespace zyn::webcoll {
namespace {

const ne_propname kProps[] = {
    {"DAV:", "getcontentlength"}, {"DAV:", "getlastmodified"}, {"DAV:", "creationdate"},
    {"DAV:", "resourcetype"},     {nullptr, nullptr},
};

// What a PROPFIND keeps of the responses as neon reads them: the one that
// names the resource asked about, or the members of the collection, each
// name once.
struct Gather {
  Library *lib;
  const std::string *path;  // depth 0: the resource asked about; null for members
  std::vector<Resource> *found;
  std::set<std::string> names;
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
  if (g->path) {
    if (!g->found->empty() || !names_path(g->lib, uri, *g->path)) return;
  } else {
    r.name = member_of(g->lib, uri);
    if (r.name.empty() || !g->names.insert(r.name).second) return;
  }
  read_properties(ne_propset_value(set, &kProps[0]), ne_propset_value(set, &kProps[1]),
                  ne_propset_value(set, &kProps[2]), ne_propset_value(set, &kProps[3]), &r);
  g->found->push_back(std::move(r));
}

int propfind(Library *lib, const std::string &path, int depth, const std::string *one, std::vector<Resource> *out) {
  ne_propfind_handler *h = ne_propfind_create(lib->session, path.c_str(), depth);
  Gather g{lib, one, out, {}};
  AnswerLimits limits;
  limits.xml = true;
  limit_answer(ne_propfind_get_request(h), &limits);
  int code;
  {
    Exchange exchange(lib);
    const int rc = ne_propfind_named(h, kProps, result, &g);
    code = ne_get_status(ne_propfind_get_request(h))->code;
    // A 207 whose body made no sense or broke a limit, or an exchange that
    // broke off.
    if (limits.refused) code = -1;
    else if (rc != NE_OK && code < 300) code = code == 207 ? -1 : 0;
    code = exchange.code(code);
  }
  if (code != 207) out->clear();
  ne_propfind_destroy(h);
  return code;
}

}  // namespace

int query_one(Library *lib, const std::string &path, Resource *out) {
  std::vector<Resource> found;
  const int code = propfind(lib, path, NE_DEPTH_ZERO, &path, &found);
  if (code == 207) {
    if (found.empty()) return -1;
    *out = found.front();
  }
  return code;
}

int query_members(Library *lib, std::vector<Resource> *out) {
  out->clear();
  return propfind(lib, lib->path, NE_DEPTH_ONE, nullptr, out);
}

}  // namespace zyn::webcoll
