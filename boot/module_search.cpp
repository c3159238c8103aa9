// Finding the file of a module or plain shared library (hipath): plain
// libraries first along the system's own library directories and
// LD_LIBRARY_PATH, then every kind along the module path list that the PATH
// option made. The first candidate that opens and may be trusted wins;
// running out of file descriptors stops the search, since no later
// candidate could open either.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "images_internal.h"
#include "kernelhelp_trust.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "rc_image.h"
#include "rc_supervisor.h"

using namespace zyn::boot;

namespace {

constexpr size_t kCandidateBytes = 1024;

// The candidate of a library directory, built where hipath hands it back.
char library_candidate[kCandidateBytes];

size_t trimmed_length(const char *name) {
  size_t n = 8;
  while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\0')) --n;
  return n;
}

enum class Opened { yes, no, exhausted };

// Opens a candidate read-only; keeps the descriptor for the caller or closes it.
// A file that anyone but the caller and root could have put there or
// changed is passed by with a warning, as if it were not there: what is
// loaded runs as this process. Nobody else can change a file that passed
// before the loader opens it by the same path.
Opened try_open(const char *path, int32_t *descriptor, int *error) {
  zyn::kernelhelp::PathWalk walk;
  if (zyn::kernelhelp::trusted_file(path, &walk) == 0) {
    *error = walk.error;
    if (walk.refusal == zyn::kernelhelp::PathRefusal::kNone && (*error == EMFILE || *error == ENFILE))
      return Opened::exhausted;
    log_line("WARNING: Module file \"%s\" skipped: %s.", path, zyn::kernelhelp::untrusted_reason(walk));
    return Opened::no;
  }
  int fd = hv_sysopen(path, O_RDONLY, 0);
  if (fd < 0) {
    *error = errno;
    return *error == EMFILE || *error == ENFILE ? Opened::exhausted : Opened::no;
  }
  if (descriptor)
    *descriptor = fd;
  else
    close(fd);
  return Opened::yes;
}

// Descriptor exhaustion: message 14/62 in the log and code 0x8000280B.
char *out_of_descriptors(const char *name, int error, int32_t *code) {
  const char *text = strerror(error);
  MessageVector *mv = gcb()->message_vector;
  if (mv && mv->slot[kMvRebMessageLog])
    reinterpret_cast<vy_reb_msg_log_fn>(mv->slot[kMvRebMessageLog])(nullptr, MSG_SET_SUPERVISOR, MSG_NO_DESCRIPTOR, text);
  if (code) {
    wrmksub(2, name, uint64_t{8}, text, static_cast<uint64_t>(strlen(text)));
    *code = RC_IMAGE_NO_DESCRIPTOR;
  }
  return nullptr;
}

}  // namespace

extern "C" {

char *hipath(const char *name, int32_t *length, int32_t *descriptor, int32_t type, int32_t *code) {
  if (code) *code = 0;
  const size_t n = trimmed_length(name);
  int error = 0;

  if (vi_plain_library(type)) {
    // The system's library directories, then LD_LIBRARY_PATH; empty
    // elements are skipped, and so is a candidate the buffer cannot hold.
    const char *lists[2] = {hv_library_directories(), getenv("LD_LIBRARY_PATH")};
    for (const char *list : lists) {
      for (const char *p = list; p && *p;) {
        const char *colon = strchr(p, ':');
        size_t element = colon ? static_cast<size_t>(colon - p) : strlen(p);
        if (element > 0 && element + 1 + n + 1 <= kCandidateBytes) {
          memcpy(library_candidate, p, element);
          library_candidate[element] = '/';
          memcpy(library_candidate + element + 1, name, n);
          library_candidate[element + 1 + n] = '\0';
          Opened r = try_open(library_candidate, descriptor, &error);
          if (r == Opened::exhausted) return out_of_descriptors(name, error, code);
          if (r == Opened::yes) {
            *length = static_cast<int32_t>(element + n + 2);
            return library_candidate;
          }
        }
        if (!colon) break;
        p = colon + 1;
      }
    }
  }

  for (ModulePath *node = images()->paths; node; node = node->next) {
    char *text = node->text;
    memcpy(text + node->length, name, n);
    text[node->length + n] = '\0';
    Opened r = try_open(text, descriptor, &error);
    if (r == Opened::exhausted) return out_of_descriptors(name, error, code);
    if (r == Opened::yes) {
      *length = static_cast<int32_t>(node->length + n + 1);
      return text;
    }
  }

  if (code) {
    wrmksub(1, name, uint64_t{8});
    *code = RC_IMAGE_NOT_FOUND;
  }
  return nullptr;
}

}  // extern "C"
