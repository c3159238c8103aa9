// File objects: download into the local copy, upload from it, the server's
// properties, and the WebDAV lock the object holds (its token goes with
// every upload).
#include <errno.h>
#include <fcntl.h>
#include <ne_request.h>
#include <ne_session.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "webcoll_internal.h"

namespace zyn::webcoll {
namespace {

// The token is kept just as the Lock-Token header brought it, angle brackets included, so
// parentheses alone turn it into the list an If header needs. upload calls this only while a token
// is held.
std::string if_header(const File *f) { return "(" + f->lock_token + ")"; }

// Both bodies ask for a write lock and differ only in scope. They are literals, which matters
// because neon keeps the pointer it is given and reads the body when the request is sent.
const char *lock_body(bool shared) {
  return shared ? "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:lockinfo xmlns:D=\"DAV:\">"
                  "<D:lockscope><D:shared/></D:lockscope><D:locktype><D:write/></D:locktype>"
                  "<D:owner>zyn webcoll</D:owner></D:lockinfo>\n"
                : "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:lockinfo xmlns:D=\"DAV:\">"
                  "<D:lockscope><D:exclusive/></D:lockscope><D:locktype><D:write/></D:locktype>"
                  "<D:owner>zyn webcoll</D:owner></D:lockinfo>\n";
}

// A download's body into the local copy; each block moves the exchange's
// deadline on.
int copy_body(ne_request *req, int fd, Exchange *exchange) {
  char block[16384];
  ssize_t n;
  while ((n = ne_read_response_block(req, block, sizeof block)) > 0) {
    for (ssize_t done = 0; done < n;) {
      // write may take less than it is offered: of 16384 bytes it may take 10000, and the next
      // pass offers the remaining 6384 from offset 10000. An interrupted call leaves done
      // unchanged, so the same bytes are offered again.
      const ssize_t w = write(fd, block + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return NE_ERROR;
      done += w;
    }
    exchange->moved(static_cast<uint64_t>(n));
  }
  // Zero is the end of the body, a negative count a failed read; the two must stay apart or a
  // broken download would pass for a whole one.
  return n == 0 ? NE_OK : NE_ERROR;
}

// An upload's body: the local copy's first `length` bytes, from the start
// each time neon sends the request (again).
struct Upload {
  int fd;
  off_t length;
  ne_session *session;
  Exchange *exchange;
  off_t at = 0;
};

ssize_t provide_body(void *userdata, char *buffer, size_t room) {
  auto *u = static_cast<Upload *>(userdata);
  if (room == 0) {
    u->at = 0;
    return 0;
  }
  // Stops at the announced length even if the copy has grown since. With length 20000, room 8192
  // and full reads, the calls give 8192, 8192 and 3616 bytes, then 0, which tells neon that the
  // body is complete.
  room = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(room), u->length - u->at));
  if (room == 0) return 0;
  ssize_t n;
  do n = pread(u->fd, buffer, room, u->at);
  while (n < 0 && errno == EINTR);
  if (n <= 0) {
    // The copy shrank under the upload: the server would get less than announced.
    ne_set_error(u->session, "The local copy could not be read");
    return -1;
  }
  u->at += n;
  u->exchange->moved(static_cast<uint64_t>(n));
  return n;
}

}  // namespace

// Once the local copy has been created, any result but TK_OK unlinks it, so a partial body is not
// left for upload to send. An object without a local path is turned away before anything is sent.
TKStatus download(WebcollFile *file, uint64_t, TKPool *) {
  if (!file) return TK_WEBCOLL_SERVICE_FAILED;
  File *f = state(file);
  if (f->local.empty()) return TK_WEBCOLL_PUT_FILE_LOST;
  Library *lib = f->library;
  Locked hold(lib);
  const int fd = create_local_copy(f->local);
  if (fd < 0) return TK_WEBCOLL_SERVICE_FAILED;
  ne_request *req = ne_request_create(lib->session, "GET", f->path.c_str());
  AnswerLimits limits;
  limits.bulk = true;
  limit_answer(req, &limits);
  int code = 0;
  {
    Exchange exchange(lib);
    int rc;
    // An authentication challenge takes two passes: the body of the 401 is discarded,
    // ne_end_request answers NE_RETRY, and the GET goes out again with credentials. Any other
    // error ends the loop.
    do {
      rc = ne_begin_request(req);
      if (rc != NE_OK) break;
      code = ne_get_status(req)->code;
      if (code >= 200 && code < 300) {
        // A retried exchange starts the copy again.
        if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) rc = NE_ERROR;
        if (rc == NE_OK) rc = copy_body(req, fd, &exchange);
      } else {
        rc = ne_discard_response(req);
      }
      if (rc == NE_OK) rc = ne_end_request(req);
    } while (rc == NE_RETRY);
    // The status line comes before the body, so a transfer that breaks off may still carry 200; 0
    // replaces it to keep it from counting as a success. A 404 stays 404 unless the answer's
    // limits refused it.
    if (rc != NE_OK && (code < 400 || limits.refused)) code = 0;
    code = exchange.code(code);
  }
  ne_request_destroy(req);
  // Some write errors show up only at close, so its result can still turn a good answer into a
  // failure and have the copy removed.
  const bool written = close(fd) == 0;
  TKStatus st = status_of(code, true);
  if (st == TK_OK && !written) st = TK_WEBCOLL_SERVICE_FAILED;
  if (st != TK_OK) {
    unlink(f->local.c_str());
    if (st == TK_WEBCOLL_FILE_NOT_FOUND) file->state &= ~WEBCOLL_FILE_EXISTS;
    return st;
  }
  file->state |= WEBCOLL_FILE_EXISTS;
  return TK_OK;
}

TKStatus upload(WebcollFile *file, const uint64_t *, TKPool *) {
  if (!file) return TK_WEBCOLL_SERVICE_FAILED;
  File *f = state(file);
  if (f->local.empty()) return TK_WEBCOLL_PUT_FILE_LOST;
  const int fd = open(f->local.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  // A directory can also be opened for reading, hence the check for a regular file. The size found
  // here is the one the whole upload works with.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    return TK_WEBCOLL_PUT_FILE_LOST;
  }
  Library *lib = f->library;
  Locked hold(lib);
  ne_request *req = ne_request_create(lib->session, "PUT", f->path.c_str());
  const std::string condition = f->lock_token.empty() ? std::string() : if_header(f);
  if (!condition.empty()) ne_add_request_header(req, "If", condition.c_str());
  AnswerLimits limits;
  limit_answer(req, &limits);
  int code;
  {
    Exchange exchange(lib);
    // The same size is announced to the server and bounds provide_body. neon gets a pointer to
    // body, and body one to exchange, so both must live until the dispatch returns.
    Upload body{fd, st.st_size, lib->session, &exchange};
    ne_set_request_body_provider(req, st.st_size, provide_body, &body);
    const int rc = ne_request_dispatch(req);
    code = ne_get_status(req)->code;
    if (rc != NE_OK && (code < 400 || limits.refused)) code = 0;
    code = exchange.code(code);
  }
  ne_request_destroy(req);
  close(fd);
  // A lock named in the request that the server no longer knows.
  if (!condition.empty() && (code == 412 || code == 423)) return TK_WEBCOLL_PUT_LOCK_LOST;
  const TKStatus result = status_of(code, true);
  if (result == TK_OK) {
    file->state |= WEBCOLL_FILE_EXISTS;
    file->properties.size = st.st_size;
  }
  return result;
}

// Only 207 replaces the stored properties. A 404 clears the exists bit, while any other failure
// leaves both state and properties as they were.
TKStatus query_properties(WebcollFile *file, TranscodePipeline *, TKPool *) {
  if (!file) return TK_WEBCOLL_SERVICE_FAILED;
  File *f = state(file);
  Locked hold(f->library);
  Resource r;
  const int code = query_one(f->library, f->path, &r);
  if (code == 404) file->state &= ~WEBCOLL_FILE_EXISTS;
  if (code != 207) return status_of(code, true);
  file->properties = r.properties;
  file->state |= WEBCOLL_FILE_EXISTS;
  return TK_OK;
}

TKStatus lock(WebcollFile *file, const WebcollLockRequest *request, TKPool *) {
  if (!file || !request) return TK_WEBCOLL_LOCK_NOT_OBTAINED;
  File *f = state(file);
  const int kind = request->kind;
  if (kind != WEBCOLL_LOCK_UPDATE && kind != WEBCOLL_LOCK_INPUT && kind != WEBCOLL_LOCK_NEW)
    return TK_WEBCOLL_LOCK_NOT_OBTAINED;
  // The object has room for one token; a second lock would overwrite it, and the first could no
  // longer be released.
  if (!f->lock_token.empty()) return TK_WEBCOLL_FILE_LOCKED_BY_SELF;
  if (!f->library->class2) return TK_WEBCOLL_LOCKS_NOT_SUPPORTED;
  // Only a kind-10 lock may take a name that is not on the server.
  if (kind != WEBCOLL_LOCK_NEW && !(file->state & WEBCOLL_FILE_EXISTS)) return TK_WEBCOLL_FILE_NOT_FOUND;
  const int seconds = request->timeout > 0 ? request->timeout : WEBCOLL_DEFAULT_TIMEOUT;
  const std::string timeout = "Second-" + std::to_string(seconds);
  // Only WEBCOLL_LOCK_INPUT asks for a shared lock; the update and new kinds are exclusive.
  const char *body = lock_body(kind == WEBCOLL_LOCK_INPUT);
  Locked hold(f->library);
  ne_request *req = ne_request_create(f->library->session, "LOCK", f->path.c_str());
  ne_add_request_header(req, "Timeout", timeout.c_str());
  ne_add_request_header(req, "Depth", "0");
  ne_add_request_header(req, "Content-Type", "application/xml; charset=utf-8");
  ne_set_request_body_buffer(req, body, strlen(body));
  const int code = dispatch(f->library, req);
  const char *token = ne_get_response_header(req, "Lock-Token");
  // The header's text belongs to the request, so it is copied into the object before the request
  // is destroyed.
  if (code >= 200 && code < 300 && token && *token) f->lock_token = token;
  ne_request_destroy(req);
  if (code >= 200 && code < 300) {
    // The token was empty on entry, so an empty one here means the success answer brought none,
    // and without it neither upload nor unlock could name the lock.
    if (f->lock_token.empty()) return TK_WEBCOLL_XML_RESPONSE_UNEXPECTED;
    file->state |= WEBCOLL_FILE_LOCKED;
    return TK_OK;
  }
  if (code == 412) return TK_WEBCOLL_LOCK_NOT_OBTAINED;
  return status_of(code, true);
}

// Without a token there is nothing to release, so a repeated call returns TK_OK without a request.
// On other failures the token and the locked bit stay, and the call can be repeated.
TKStatus unlock(WebcollFile *file, TKPool *) {
  if (!file) return TK_WEBCOLL_SERVICE_FAILED;
  File *f = state(file);
  if (f->lock_token.empty()) return TK_OK;
  Locked hold(f->library);
  ne_request *req = ne_request_create(f->library->session, "UNLOCK", f->path.c_str());
  ne_add_request_header(req, "Lock-Token", f->lock_token.c_str());
  const int code = dispatch(f->library, req);
  ne_request_destroy(req);
  // A lock the server no longer has (timed out) is as good as released.
  if ((code >= 200 && code < 300) || code == 409 || code == 412) {
    f->lock_token.clear();
    file->state &= ~WEBCOLL_FILE_LOCKED;
    return TK_OK;
  }
  return status_of(code, true);
}

}  // namespace zyn::webcoll
