// The library's neon session (credentials, proxy, the watch of its
// exchanges), requests run to their end, and what HTTP answers mean to the
// client's callers.
#include <ne_auth.h>
#include <ne_request.h>
#include <ne_session.h>
#include <ne_uri.h>
#include <string.h>
#include <strings.h>

#include "nls.h"
#include "webcoll_internal.h"

namespace zyn::webcoll {

bool transcode(TranscodePipeline *tp, const char *text, int64_t length, std::string *out) {
  out->clear();
  if (length < 0 || (length > 0 && !text)) return false;
  if (!tp || !tp->transcode) {
    out->assign(text ? text : "", static_cast<size_t>(length));
    return true;
  }
  if (length == 0) return true;
  // Four bytes a character covers every target form the client meets.
  std::string buffer(static_cast<size_t>(length) * 4 + 16, '\0');
  uint64_t written = 0;
  if (tp->transcode(tp, text, static_cast<uint64_t>(length), buffer.data(), buffer.size(), &written, 0) != TK_OK ||
      written > buffer.size()) {
    wipe(&buffer);  // the text may be a password
    return false;
  }
  buffer.resize(written);
  *out = std::move(buffer);
  return true;
}

void wipe(std::string *secret) {
  if (!secret->empty()) explicit_bzero(secret->data(), secret->size());
  secret->clear();
  secret->shrink_to_fit();
}

TKStatus status_of(int code, bool on_file) {
  if (code >= 200 && code < 300) return TK_OK;
  switch (code) {
    case 0:
      return TK_WEBCOLL_SERVICE_FAILED;
    case -1:
      return TK_WEBCOLL_XML_RESPONSE_UNEXPECTED;
    case kTimedOut:
      return TK_WEBCOLL_SERVER_TIMEOUT;
    case 401:
    case 403:
      return TK_WEBCOLL_COLLECTION_NOT_AUTHORIZED;
    case 404:
    case 410:
      return on_file ? TK_WEBCOLL_FILE_NOT_FOUND : TK_WEBCOLL_COLLECTION_NOT_FOUND;
    case 405:
      return TK_WEBCOLL_METHOD_NOT_ALLOWED;
    case 423:
      return TK_WEBCOLL_FILE_LOCKED;
    case 507:
      return TK_WEBCOLL_SPACE_INSUFFICIENT;
    default:
      return code >= 500 ? TK_WEBCOLL_SERVICE_FAILED : TK_WEBCOLL_HTTP_STATUS_UNEXPECTED;
  }
}

namespace {

// Gives the library's credentials once per request; a second attempt means
// the server refused them, and answering -1 ends the exchange with its 401.
int credentials(void *userdata, const char *, int attempt, char *username, char *password) {
  auto *lib = static_cast<Library *>(userdata);
  if (attempt > 0 || lib->user.size() >= NE_ABUFSIZ || lib->password.size() >= NE_ABUFSIZ) return -1;
  memcpy(username, lib->user.c_str(), lib->user.size() + 1);
  memcpy(password, lib->password.c_str(), lib->password.size() + 1);
  return 0;
}

bool parse_proxy(const std::string &text, std::string *host, unsigned *port) {
  std::string rest = text;
  if (rest.rfind("http://", 0) == 0) rest = rest.substr(7);
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  *port = 8080;
  const size_t colon = rest.rfind(':');
  if (colon != std::string::npos) {
    const std::string digits = rest.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    *port = static_cast<unsigned>(std::stoul(digits));
    rest = rest.substr(0, colon);
  }
  if (rest.empty() || *port == 0 || *port > 65535 || rest.find_first_of("/@ \t") != std::string::npos) return false;
  *host = rest;
  return true;
}

// neon joins repeated challenge headers with ", ", so an empty last one
// leaves blanks at the end of the joined text; its challenge parser (and
// the Digest answer's) then takes a key it never found (null) and reads
// through it. A chunked answer's trailer fields join the same headers after
// the body, and the challenge is parsed only when the request ends: the
// blanks are cut then, by a hook that runs before the authentication's.
int cut_challenge_blanks(ne_request *req, void *, const ne_status *) {
  for (const char *name : {"WWW-Authenticate", "Proxy-Authenticate", "Authentication-Info", "Proxy-Authentication-Info"}) {
    // The joined text is neon's own copy; shortening it in place is what
    // its parser would have done with a text that ended at the comma.
    char *value = const_cast<char *>(ne_get_response_header(req, name));
    if (!value) continue;
    size_t n = strlen(value);
    while (n > 0 && strchr(" \t\r\n", value[n - 1])) value[--n] = '\0';
  }
  return NE_OK;
}

}  // namespace

ne_session *make_session(Library *lib, const std::string &proxy) {
  std::string proxy_host;
  unsigned proxy_port = 0;
  if (!proxy.empty() && !parse_proxy(proxy, &proxy_host, &proxy_port)) return nullptr;
  ne_session *s = ne_session_create(lib->scheme.c_str(), lib->host.c_str(), lib->port);
  if (!s) return nullptr;
  lib->session = s;
  lib->connect_port = lib->port;
  if (!proxy_host.empty()) {
    ne_session_proxy(s, proxy_host.c_str(), proxy_port);
    lib->connect_port = proxy_port;
  }
  // Hooks run in the order they were set: this one before the
  // authentication's.
  ne_hook_post_send(s, cut_challenge_blanks, nullptr);
  ne_add_server_auth(s, NE_AUTH_BASIC | NE_AUTH_DIGEST, credentials, lib);
  ne_set_useragent(s, "zyn-webcoll/1.0");
  if (!watch_exchanges(lib)) {
    ne_session_destroy(s);
    lib->session = nullptr;
    return nullptr;
  }
  return s;
}

int dispatch(Library *lib, ne_request *req) {
  AnswerLimits limits;
  limit_answer(req, &limits);
  Exchange exchange(lib);
  int code;
  if (ne_request_dispatch(req) != NE_OK) {
    // A refused authentication still ends with the server's answer.
    code = ne_get_status(req)->code;
    if (code < 400 || limits.refused) code = 0;
  } else {
    code = ne_get_status(req)->code;
  }
  return exchange.code(code);
}

std::string absolute_url(const Library *lib, const std::string &path) {
  std::string url = lib->scheme + "://" + lib->host;
  if (lib->port != ne_uri_defaultport(lib->scheme.c_str())) url += ":" + std::to_string(lib->port);
  return url + path;
}

namespace {

struct MethodBit {
  const char *method;
  uint32_t bit;
};
// The methods that stand for a bit; DeltaV's make-methods stand for what
// they make.
constexpr MethodBit kMethods[] = {
    {"CONNECT", WEBCOLL_ALLOW_CONNECT},         {"COPY", WEBCOLL_ALLOW_COPY},
    {"DELETE", WEBCOLL_ALLOW_DELETE},           {"GET", WEBCOLL_ALLOW_GET},
    {"HEAD", WEBCOLL_ALLOW_HEAD},               {"LOCK", WEBCOLL_ALLOW_LOCK},
    {"MKCOL", WEBCOLL_ALLOW_MKCOL},             {"MOVE", WEBCOLL_ALLOW_MOVE},
    {"OPTIONS", WEBCOLL_ALLOW_OPTIONS},         {"POST", WEBCOLL_ALLOW_POST},
    {"PROPFIND", WEBCOLL_ALLOW_PROPFIND},       {"PROPPATCH", WEBCOLL_ALLOW_PROPPATCH},
    {"PUT", WEBCOLL_ALLOW_PUT},                 {"SEARCH", WEBCOLL_ALLOW_SEARCH},
    {"TRACE", WEBCOLL_ALLOW_TRACE},             {"UNLOCK", WEBCOLL_ALLOW_UNLOCK},
    {"MKACTIVITY", WEBCOLL_ALLOW_ACTIVITY},     {"BASELINE-CONTROL", WEBCOLL_ALLOW_BASELINE},
    {"CHECKOUT", WEBCOLL_ALLOW_CHECKOUT},       {"LABEL", WEBCOLL_ALLOW_LABEL},
    {"MERGE", WEBCOLL_ALLOW_MERGE},             {"VERSION-CONTROL", WEBCOLL_ALLOW_VERSION_CONTROL},
    {"REPORT", WEBCOLL_ALLOW_VERSION_HISTORY},  {"MKWORKSPACE", WEBCOLL_ALLOW_WORKSPACE},
};

}  // namespace

uint32_t allowed_bits(const char *allow) {
  uint32_t bits = 0;
  if (!allow) return 0;
  const char *p = allow;
  while (*p) {
    while (*p == ' ' || *p == ',' || *p == '\t') ++p;
    const char *end = p;
    while (*end && *end != ',' && *end != ' ' && *end != '\t') ++end;
    const size_t n = static_cast<size_t>(end - p);
    for (const MethodBit &m : kMethods)
      if (strlen(m.method) == n && strncasecmp(m.method, p, n) == 0) bits |= m.bit;
    p = end;
  }
  return bits;
}

}  // namespace zyn::webcoll
