// PROPFIND: sizes, dates and the collection mark of one resource or of a
// collection's members, each response kept or dropped as it is read. The
// request and its multistatus reading are this file's own on neon's 207
// parser (not its property handler), so that the answer's limits read
// each block before the parser does, and what the parser makes is held
// here whatever the answer's shape.
#include <ne_207.h>
#include <ne_basic.h>
#include <ne_dates.h>
#include <ne_request.h>
#include <ne_uri.h>
#include <ne_utils.h>
#include <ne_xml.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <set>

#include "webcoll_internal.h"

namespace zyn::webcoll {
namespace {

// The properties asked for, in the order read_properties takes them.
constexpr const char *kNames[] = {"getcontentlength", "getlastmodified", "creationdate", "resourcetype"};
constexpr int kProperties = 4;
// XML states of this file's handler, above the 207 parser's.
constexpr int kPropertyState = NE_207_STATE_TOP + 1;  // + the property's index
constexpr int kCollectionState = kPropertyState + kProperties;
// A property's text is a number or a date: more is not kept.
constexpr size_t kLongestValue = 256;

const char kBody[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<propfind xmlns=\"DAV:\"><prop><getcontentlength/><getlastmodified/><creationdate/><resourcetype/></prop>"
    "</propfind>\n";

// What one propstat says of the properties; kept only when its status is
// a success.
struct Propstat {
  std::string value[kProperties];
  bool given[kProperties] = {};
  bool collection = false;
};

// One response as it is read; `wanted` when it names what the PROPFIND is
// for.
struct Response {
  Resource resource;
  bool wanted = false;
  std::string value[kProperties];
  bool given[kProperties] = {};
};

// What a PROPFIND keeps of the responses as they are read: the one that
// names the resource asked about, or the members of the collection, each
// name once. Everything the parser is handed lives here (neon keeps only
// pointers), so an answer that breaks off loses nothing.
struct Gather {
  Library *lib;
  const std::string *path;  // depth 0: the resource asked about; null for members
  std::vector<Resource> *found;
  std::set<std::string> names;
  std::deque<Response> responses;
  std::deque<Propstat> propstats;
  ne_207_parser *p207 = nullptr;
  std::string text;  // the property being read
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

void *start_response(void *userdata, const ne_uri *uri) {
  auto *g = static_cast<Gather *>(userdata);
  Response &r = g->responses.emplace_back();
  if (g->path) {
    r.wanted = g->found->empty() && names_path(g->lib, uri, *g->path);
  } else {
    r.resource.name = member_of(g->lib, uri);
    r.wanted = !r.resource.name.empty() && g->names.insert(r.resource.name).second;
  }
  return &r;
}

void end_response(void *userdata, void *response, const ne_status *, const char *) {
  auto *g = static_cast<Gather *>(userdata);
  auto *r = static_cast<Response *>(response);
  if (r && r->wanted) {
    const char *v[kProperties];
    for (int i = 0; i < kProperties; ++i) v[i] = r->given[i] ? r->value[i].c_str() : nullptr;
    read_properties(v[0], v[1], v[2], v[3], &r->resource);
    g->found->push_back(std::move(r->resource));
  }
  // Only the response being read is kept: the others are done with.
  g->responses.clear();
  g->propstats.clear();
}

void *start_propstat(void *userdata, void *) { return &static_cast<Gather *>(userdata)->propstats.emplace_back(); }

void end_propstat(void *userdata, void *propstat, const ne_status *status, const char *) {
  auto *g = static_cast<Gather *>(userdata);
  auto *r = static_cast<Response *>(ne_207_get_current_response(g->p207));
  auto *ps = static_cast<Propstat *>(propstat);
  // Properties the server could not give come in a propstat of their own.
  if (!r || !ps || (status && status->klass != 2)) return;
  for (int i = 0; i < kProperties; ++i)
    if (ps->given[i]) r->value[i] = ps->value[i], r->given[i] = true;
  if (ps->given[3]) r->value[3] = ps->collection ? "collection" : "";
}

int start_property(void *, int parent, const char *nspace, const char *name, const char **) {
  if (!nspace || strcmp(nspace, "DAV:") != 0) return NE_XML_DECLINE;
  if (parent == NE_207_STATE_PROP)
    for (int i = 0; i < kProperties; ++i)
      if (strcmp(name, kNames[i]) == 0) return kPropertyState + i;
  if (parent == kPropertyState + 3 && strcmp(name, "collection") == 0) return kCollectionState;
  return NE_XML_DECLINE;
}

int property_text(void *userdata, int state, const char *text, size_t length) {
  auto *g = static_cast<Gather *>(userdata);
  if (state >= kPropertyState && state < kPropertyState + 3 && g->text.size() < kLongestValue)
    g->text.append(text, std::min(length, kLongestValue - g->text.size()));
  return 0;
}

int end_property(void *userdata, int state, const char *, const char *) {
  auto *g = static_cast<Gather *>(userdata);
  auto *ps = static_cast<Propstat *>(ne_207_get_current_propstat(g->p207));
  if (ps && state == kCollectionState) ps->collection = true;
  if (ps && state >= kPropertyState && state < kPropertyState + kProperties) {
    const int i = state - kPropertyState;
    ps->value[i] = g->text;
    ps->given[i] = true;
  }
  g->text.clear();
  return 0;
}

int propfind(Library *lib, const std::string &path, int depth, const std::string *one, std::vector<Resource> *out) {
  ne_request *req = ne_request_create(lib->session, "PROPFIND", path.c_str());
  ne_add_depth_header(req, depth);
  ne_add_request_header(req, "Content-Type", "application/xml");
  ne_set_request_body_buffer(req, kBody, sizeof kBody - 1);
  ne_uri base{};
  ne_fill_server_uri(lib->session, &base);
  base.path = ne_strdup(path.c_str());
  Gather g{lib, one, out, {}, {}, {}, nullptr, {}};
  ne_xml_parser *xml = ne_xml_create();
  g.p207 = ne_207_create(xml, &base, &g);
  ne_uri_free(&base);
  ne_207_set_response_handlers(g.p207, start_response, end_response);
  ne_207_set_propstat_handlers(g.p207, start_propstat, end_propstat);
  ne_xml_push_handler(xml, start_property, property_text, end_property, &g);
  ne_add_response_body_reader(req, ne_accept_207, ne_xml_parse_v, xml);
  // neon hands a block to the reader added last first: the limits read
  // each block before the parser does.
  AnswerLimits limits;
  limits.xml = true;
  limit_answer(req, &limits);
  int code;
  {
    Exchange exchange(lib);
    const int rc = ne_request_dispatch(req);
    code = ne_get_status(req)->code;
    // A 207 whose body made no sense or broke a limit, or an exchange that
    // broke off.
    if (limits.refused || (code == 207 && ne_xml_failed(xml))) code = -1;
    else if (rc != NE_OK && code < 300) code = 0;
    code = exchange.code(code);
  }
  if (code != 207) out->clear();
  ne_request_destroy(req);
  ne_207_destroy(g.p207);
  ne_xml_destroy(xml);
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
