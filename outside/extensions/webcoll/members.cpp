// Which resources of a multistatus answer are files of the collection.
// neon gives each response's href resolved against the request (dot
// segments removed); a member is what lies exactly one segment below the
// collection on the same server. Paths compare segment by segment after
// unescaping, so "%7e" and "~" are one name, while "%2f" in a name is no
// separator but a "/" that no file name may hold.
#include <ne_uri.h>
#include <strings.h>

#include "webcoll_internal.h"

namespace zyn::webcoll {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The segments of an escaped absolute path, unescaped; false for a bad
// escape or a NUL. A closing "/" gives a last empty segment.
bool segments_of(const char *path, std::vector<std::string> *out) {
  out->clear();
  if (!path || path[0] != '/') return false;
  const std::string p(path + 1);
  size_t from = 0;
  for (;;) {
    const size_t slash = p.find('/', from);
    std::string segment;
    if (!unescape_segment(p.substr(from, slash == std::string::npos ? std::string::npos : slash - from), &segment))
      return false;
    out->push_back(std::move(segment));
    if (slash == std::string::npos) return true;
    from = slash + 1;
  }
}

// Same scheme, host, port and nothing but a path.
bool same_server(const Library *lib, const ne_uri *uri) {
  if (!uri || !uri->scheme || !uri->host || !uri->path || uri->userinfo || uri->query || uri->fragment) return false;
  const unsigned port = uri->port ? uri->port : ne_uri_defaultport(uri->scheme);
  return strcasecmp(uri->scheme, lib->scheme.c_str()) == 0 && strcasecmp(uri->host, lib->host.c_str()) == 0 &&
         port == lib->port;
}

// The collection's segments without the empty one after its closing "/".
bool collection_segments(const std::string &path, std::vector<std::string> *out) {
  if (!segments_of(path.c_str(), out)) return false;
  if (!out->empty() && out->back().empty()) out->pop_back();
  return true;
}

}  // namespace

bool unescape_segment(const std::string &segment, std::string *out) {
  out->clear();
  for (size_t i = 0; i < segment.size(); ++i) {
    char c = segment[i];
    if (c == '%') {
      const int high = i + 2 < segment.size() ? hex_value(segment[i + 1]) : -1;
      const int low = high >= 0 ? hex_value(segment[i + 2]) : -1;
      if (low < 0) return false;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (c == '\0') return false;
    out->push_back(c);
  }
  return true;
}

std::string member_of(const Library *lib, const ne_uri *uri) {
  std::vector<std::string> collection, member;
  if (!same_server(lib, uri) || !collection_segments(lib->path, &collection) || !segments_of(uri->path, &member))
    return "";
  if (member.size() != collection.size() + 1) return "";
  for (size_t i = 0; i < collection.size(); ++i)
    if (member[i] != collection[i]) return "";
  const std::string &name = member.back();
  return name.find('/') == std::string::npos && name != "." && name != ".." ? name : "";
}

bool names_path(const Library *lib, const ne_uri *uri, const std::string &path) {
  std::vector<std::string> wanted, named;
  if (!same_server(lib, uri) || !collection_segments(path, &wanted) || !collection_segments(uri->path, &named))
    return false;
  return wanted == named;
}

}  // namespace zyn::webcoll
