// Stand-in for the outside WebDAV client extension webcoll: one instance per
// load, with the library creation and the password normalisation; the
// objects it hands out carry the other operations (library.cpp, files.cpp,
// listing.cpp). The protocol work is neon's.
#include <ne_socket.h>
#include <string.h>

#include "../stand_in_instance.h"
#include "webcoll_internal.h"

namespace zyn::webcoll {
namespace {

// The normalised form of a password is its UTF-8 form (what the server's
// authentication compares against).
TKStatus normalize_password(WebcollExtension *, WebcollPasswordParams *p, TKPool *) {
  if (!p || !p->length || p->password_length < 0 || (p->password_length > 0 && !p->password))
    return TK_WEBCOLL_SERVICE_FAILED;
  std::string out;
  if (!transcode(p->to_server, p->password, p->password_length, &out)) return TK_WEBCOLL_SERVICE_FAILED;
  const uint64_t room = *p->length;
  if (!p->buffer || out.size() > room) {
    wipe(&out);
    return TK_E_ROOM;
  }
  memcpy(p->buffer, out.data(), out.size());
  *p->length = out.size();
  wipe(&out);
  return TK_OK;
}

}  // namespace
}  // namespace zyn::webcoll

extern "C" {

QKRN_EXPORT TKInstance *webcoll(TKHandle *h, TKJournal *jnl) {
  using namespace zyn::webcoll;
  if (ne_sock_init() != 0) return nullptr;
  Webcoll *w = zyn::stand_in::create<Webcoll>(h, jnl, "webcoll pool");
  if (!w) return nullptr;
  w->pub.create_library = create_library;
  w->pub.normalize_password = normalize_password;
  return &w->pub.header;
}

}  // extern "C"
