// What a WebDAV server sends back, as the webcoll stand-in reads it, under
// fuzzing: the Allow header's methods, a resource's properties (size, the
// two dates, the collection mark), the path segments it names (unescaped),
// the hrefs a listing takes as members, the shape of a multistatus body
// read in pieces, and the status codes, each text an exact-size
// NUL-terminated heap block; and whole answers of a server on the loopback
// address to the stand-in's PROPFIND of one resource or of a collection's
// members and to an OPTIONS request, read by its neon session: as raw bytes,
// or built from a status, header lines, a body and trailer lines as a
// chunked answer.
// Layout: [what][status code / 5, the request, or a piece size] then the
// text (for properties four texts separated by NUL bytes; for an answer,
// its bytes or its header lines, body and trailer lines separated by NUL
// bytes; for an href, the collection's path and the href).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <ne_request.h>
#include <ne_uri.h>
#include <ne_utils.h>
#include <ne_socket.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_buffers.h"
#include "fuzz_require.h"
#include "webcoll_internal.h"

using namespace zyn::webcoll;

namespace {

// The first `count` NUL-separated texts of the input, each in its own
// block; the missing ones null.
void split(zynfuzz::Blocks &blocks, const uint8_t *data, size_t size, const char **texts, int count) {
  for (int i = 0; i < count; i++) {
    if (size == 0 && i > 0) {
      texts[i] = nullptr;
      continue;
    }
    const auto *end = static_cast<const uint8_t *>(memchr(data, 0, size));
    const size_t n = end ? static_cast<size_t>(end - data) : size;
    char *t = blocks.zeroed(n + 1);
    memcpy(t, data, n);
    texts[i] = t;
    data += end ? n + 1 : n;
    size -= end ? n + 1 : n;
  }
}

// A server on the loopback address that answers every connection with the
// current input's bytes, then reads the request to its end and closes.
class AnsweringServer {
 public:
  AnsweringServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    auto *address = reinterpret_cast<sockaddr *>(&a);
    if (listener_ < 0 || bind(listener_, address, sizeof a) != 0 || listen(listener_, 8) != 0 ||
        getsockname(listener_, address, &length) != 0)
      abort();
    port_ = ntohs(a.sin_port);
    std::thread([this] { serve(); }).detach();
  }
  unsigned port() const { return port_; }
  void answer_with(const uint8_t *bytes, size_t size) {
    std::lock_guard<std::mutex> hold(lock_);
    answer_.assign(bytes, bytes + size);
  }

 private:
  void serve() {
    for (;;) {
      const int c = accept(listener_, nullptr, nullptr);
      if (c < 0) continue;
      read_request(c);
      std::vector<uint8_t> answer;
      {
        std::lock_guard<std::mutex> hold(lock_);
        answer = answer_;
      }
      for (size_t done = 0; done < answer.size();) {
        const ssize_t n = send(c, answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(c);
    }
  }
  // The request read whole (its headers and the body they announce), so
  // that the close resets nothing the client has still to read.
  static void read_request(int c) {
    std::string request;
    size_t wanted = std::string::npos;
    char chunk[4096];
    pollfd p{c, POLLIN, 0};
    while (request.size() < wanted && poll(&p, 1, 1000) > 0) {
      const ssize_t n = recv(c, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      request.append(chunk, static_cast<size_t>(n));
      const size_t end = request.find("\r\n\r\n");
      if (wanted == std::string::npos && end != std::string::npos) {
        const size_t at = request.find("Content-Length: ");
        wanted = end + 4 + (at != std::string::npos && at < end ? strtoul(request.c_str() + at + 16, nullptr, 10) : 0);
      }
    }
  }
  int listener_ = -1;
  unsigned port_ = 0;
  std::mutex lock_;
  std::vector<uint8_t> answer_;
};

// The stand-in's library on that server, with credentials for a server
// that asks.
Library &library(AnsweringServer &server) {
  static Library *lib = [&server] {
    if (ne_sock_init() != 0) abort();
    auto *l = new Library;
    pthread_mutex_init(&l->lock, nullptr);
    l->scheme = "http";
    l->host = "127.0.0.1";
    l->port = server.port();
    l->path = "/dav/lib/";
    l->user = "user";
    l->password = "secret";
    l->timeout = 5;
    if (!make_session(l, "")) abort();
    return l;
  }();
  return *lib;
}

void exchange(uint8_t op, const uint8_t *data, size_t size) {
  static AnsweringServer server;
  Library &lib = library(server);
  server.answer_with(data, size);
  switch (op % 3) {
    case 0: {
      Resource r;
      const int code = query_one(&lib, lib.path + "member.txt", &r);
      status_of(code, true);
      REQUIRE(code != 207 || r.properties.size >= 0);
      break;
    }
    case 1: {
      std::vector<Resource> members;
      const int code = query_members(&lib, &members);
      // Members are plain names, each once.
      std::set<std::string> names;
      for (const Resource &r : members) {
        REQUIRE(!r.name.empty() && r.name.find('/') == std::string::npos && r.name.find('\0') == std::string::npos);
        REQUIRE(names.insert(r.name).second);
      }
      status_of(code, false);
      break;
    }
    default: {
      ne_request *req = ne_request_create(lib.session, "OPTIONS", lib.path.c_str());
      const int code = dispatch(&lib, req);
      if (code >= 200 && code < 300) allowed_bits(ne_get_response_header(req, "Allow"));
      ne_request_destroy(req);
      break;
    }
  }
}

// A chunked answer: the status line, the header lines, the body as chunks
// of `piece` bytes, then the trailer lines.
std::string chunked_answer(int code, const char *headers, const char *body, const char *trailers, size_t piece) {
  auto lines = [](const char *text) {
    std::string out;
    for (const char *p = text ? text : ""; *p;) {
      const char *end = strchr(p, '\n');
      const size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
      out.append(p, n).append("\r\n");
      p += end ? n + 1 : n;
    }
    return out;
  };
  std::string out = "HTTP/1.1 " + std::to_string(code) + " Answer\r\n" + lines(headers) +
                    "Transfer-Encoding: chunked\r\n\r\n";
  const std::string b = body ? body : "";
  char size[32];
  for (size_t at = 0; at < b.size(); at += piece) {
    const size_t n = std::min(piece, b.size() - at);
    snprintf(size, sizeof size, "%zx\r\n", n);
    out.append(size).append(b, at, n).append("\r\n");
  }
  return out + "0\r\n" + lines(trailers) + "\r\n";
}

// The shape of a body read whole and read in pieces is one verdict.
void shapes(const uint8_t *data, size_t size, size_t piece) {
  XmlShape whole, pieces;
  const bool at_once = whole.accepts(reinterpret_cast<const char *>(data), size);
  bool in_pieces = true;
  for (size_t at = 0; at < size && in_pieces; at += piece)
    in_pieces = pieces.accepts(reinterpret_cast<const char *>(data) + at, std::min(piece, size - at));
  REQUIRE(at_once == in_pieces);
  REQUIRE(!at_once || whole.depth < kDeepest);
}

// An href a listing takes as a member names one file of the collection.
void member_href(const char *collection, const char *href) {
  Library lib;
  lib.scheme = "http";
  lib.host = "dav.example";
  lib.port = 80;
  lib.path = std::string(collection) + (*collection && collection[strlen(collection) - 1] == '/' ? "" : "/");
  ne_uri base{}, ref{}, resolved{};
  base.scheme = const_cast<char *>("http");
  base.host = const_cast<char *>("dav.example");
  base.port = 80;
  base.path = const_cast<char *>(lib.path.c_str());
  if (ne_uri_parse(href, &ref) == 0) {
    ne_uri_resolve(&base, &ref, &resolved);
    const std::string name = member_of(&lib, &resolved);
    REQUIRE(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
    REQUIRE(name != "." && name != "..");
    if (!name.empty()) {
      // The member's own path, escaped again, names it too.
      char *escaped = ne_path_escape(name.c_str());
      ne_uri again = resolved;
      const std::string path = lib.path + escaped;
      again.path = const_cast<char *>(path.c_str());
      REQUIRE(member_of(&lib, &again) == name);
      ne_free(escaped);
    }
    ne_uri_free(&resolved);
  }
  ne_uri_free(&ref);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  zynfuzz::Blocks blocks;
  const uint8_t what = data[0] % 7;
  const uint8_t choice = data[1];
  const int code = static_cast<int>(static_cast<int8_t>(choice)) * 5;
  data += 2;
  size -= 2;
  switch (what) {
    case 0: {
      const char *allow = nullptr;
      split(blocks, data, size, &allow, 1);
      const uint32_t bits = allowed_bits(allow);
      // Each method is one token: the list read again with its separators
      // doubled gives the same methods.
      std::string doubled;
      for (const char *p = allow; *p; p++) {
        doubled += *p;
        if (*p == ',') doubled += ',';
      }
      REQUIRE(allowed_bits(doubled.c_str()) == bits);
      status_of(code, code & 1);
      break;
    }
    case 1: {
      const char *texts[4];
      split(blocks, data, size, texts, 4);
      Resource r;
      read_properties(texts[0], texts[1], texts[2], texts[3], &r);
      REQUIRE(r.properties.size >= 0);
      REQUIRE(r.has_created || r.properties.created == 0.0);
      break;
    }
    case 3: exchange(choice, data, size); break;
    case 4: {
      const char *parts[3];
      split(blocks, data, size, parts, 3);
      // The choice byte: the status (bits 0-2), the chunks' size (3-5), the request (6-7).
      static constexpr int kCodes[] = {207, 401, 200, 404, 407, 500, 301, 423};
      const std::string answer = chunked_answer(kCodes[choice & 7], parts[0], parts[1], parts[2], 1 + ((choice >> 3) & 7));
      exchange(static_cast<uint8_t>(choice >> 6), reinterpret_cast<const uint8_t *>(answer.data()), answer.size());
      break;
    }
    case 5: shapes(data, size, 1 + choice % 64); break;
    case 6: {
      const char *texts[2];
      split(blocks, data, size, texts, 2);
      if (texts[1]) member_href(texts[0], texts[1]);
      break;
    }
    default: {
      const char *segment = nullptr;
      split(blocks, data, size, &segment, 1);
      // Unescaping only shortens a segment, and leaves no NUL.
      std::string out;
      if (unescape_segment(segment, &out)) REQUIRE(out.size() <= strlen(segment) && out.find('\0') == std::string::npos);
      break;
    }
  }
  return 0;
}
