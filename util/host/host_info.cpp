// Host facts for the host-information vector: uname, the process id and
// the name of the real user.
#include <errno.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "base_gcb.h"
#include "host_info.h"
#include "util_services.h"
#include "util_strings.h"

namespace {

// Copies at most `capacity` bytes of `text` into `field` (NUL-terminated
// when it is shorter) and answers the length kept.
int32_t keep(const char *text, char *field, size_t capacity) {
  size_t n = strnlen(text, capacity);
  // A text that fills the field leaves no NUL, so callers that need one pass one byte less than
  // the field holds.
  memset(field, 0, capacity);
  memcpy(field, text, n);
  return static_cast<int32_t>(n);
}

}  // namespace

namespace zyn::util {

void keep_system_names(VZ_GCB *vz, const struct utsname &u) {
  HostInfoVector &h = vz->host_info;
  keep(u.machine, vz->machine_text, sizeof vz->machine_text);
  h.machine = vz->machine_text;
  h.os_name_length = keep(u.sysname, vz->os_name_text, sizeof vz->os_name_text);
  h.os_name = vz->os_name_text;
  h.os_release_length = keep(u.release, vz->os_release_text, sizeof vz->os_release_text);
  h.os_release = vz->os_release_text;
  // The last byte of the field lies outside the capacity passed and is not written here, so it
  // must already be zero to end a cut name.
  keep(u.nodename, vz->node_name, sizeof vz->node_name - 1);
  keep(u.version, vz->os_version, sizeof vz->os_version - 1);
}

void host_identity(char *node, size_t node_size, uint32_t *process_id) {
  struct utsname u{};
  memset(node, 0, node_size);
  // The clearing above covers the last byte, so a cut name still ends in NUL. With a size of 0,
  // node_size - 1 would wrap round.
  if (uname(&u) == 0 && node_size) keep(u.nodename, node, node_size - 1);
  *process_id = static_cast<uint32_t>(getpid());
}

}  // namespace zyn::util

extern "C" {

void hzinit(void) {
  GCB *g = v_global_gcb_anchor;
  VZ_GCB *vz = g ? g->vz_gcb : nullptr;
  if (!vz) return;
  HostInfoVector &h = vz->host_info;
  struct utsname u;
  // When uname fails the system names stay as they were; the process id and user name are still
  // filled in.
  if (uname(&u) == 0) zyn::util::keep_system_names(vz, u);
  h.process_id_length = vvzitos(static_cast<uint32_t>(getpid()), vz->process_id_text);
  vz->process_id_text[h.process_id_length] = '\0';
  h.process_id = vz->process_id_text;
  h.user_name_length = hzuname(static_cast<uint32_t>(getuid()), vz->user_name_text);
  h.user_name = vz->user_name_text;
}

int32_t hzuname(uint32_t uid, char *target) {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> work(hint > 0 ? static_cast<size_t>(hint) : 16384);
  struct passwd entry;
  struct passwd *found = nullptr;
  // Each ERANGE doubles the buffer: 16384 reaches 1 MiB after six doublings, and an ERANGE there
  // ends the loop with `found` null.
  while (getpwuid_r(static_cast<uid_t>(uid), &entry, work.data(), work.size(), &found) == ERANGE &&
         work.size() < (1u << 20))
    work.resize(work.size() * 2);
  if (found && found->pw_name) {
    // pw_name points into `work`, so the name is copied out; `target` needs kVzUserNameMax + 1
    // bytes.
    size_t n = strnlen(found->pw_name, kVzUserNameMax);
    memcpy(target, found->pw_name, n);
    target[n] = '\0';
    return static_cast<int32_t>(n);
  }
  // Reached for a uid without an entry and for a failed lookup alike.
  int32_t n = vzcuchr(uid, target);
  target[n] = '\0';
  return n;
}

}  // extern "C"
