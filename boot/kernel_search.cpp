// Finding, loading and booting the threaded kernel library "qkrn.so".
//
// The library is searched along QKRN, then TKPATH, then the installation
// list patched into the program (Install_TKPATH); a flag "1" at the start of
// that list makes it the only one searched. The first library that exists
// and may be trusted ends the search: if it cannot be opened or lacks
// "tkBoot", the search fails with a message instead of trying further
// candidates.
#include <cstdarg>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

#include "install_areas.h"
#include "kernel_search.h"
#include "kernelhelp.h"
#include "kernelhelp_trust.h"
#include "boot_supervisor.h"

namespace {

constexpr const char *kKernelLibrary = "qkrn.so";
constexpr int kSearchMessageBytes = 256;
constexpr int kBootMessageBytes = 128;

using tkBootEntry = TKHandle *(*)(int32_t, char **, char *, int32_t *);

// Kernel search record, zero-filled before use.
struct SearchRecord {
  tkBootEntry entry;   // the library's own tkBoot
  void *library;       // dlopen handle
  uint64_t word2;      // left zero by the search; stored in the handle
  uint64_t word3;
  char *message;       // 256-byte message buffer
  int32_t message_len; // in: capacity (256); out: length of the message
};

enum class ListResult { Found, Failed, Exhausted };

void set_message(SearchRecord *rec, const char *format, ...) {
  if (!rec->message || rec->message_len <= 0) return;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(rec->message, kSearchMessageBytes, format, args);
  va_end(args);
  if (n < 0) n = 0;
  if (n >= kSearchMessageBytes) n = kSearchMessageBytes - 1;
  rec->message_len = n;
}

bool message_set(const SearchRecord *rec) { return rec->message && rec->message[0] != '\0'; }

// Tries one candidate path. A library that anyone but the caller and root
// could have put there or changed is passed by with a warning, as if it
// were not there: the kernel runs as this process. Nobody else can change
// one that passed before dlopen opens it by the same path.
ListResult try_candidate(const char *path, SearchRecord *rec) {
  struct stat st;
  if (stat(path, &st) != 0) return ListResult::Exhausted;
  zyn::kernelhelp::PathWalk walk;
  if (zyn::kernelhelp::trusted_file(path, &walk) == 0) {
    fprintf(stderr, "WARNING: Kernel library \"%s\" skipped: %s.\n", path, zyn::kernelhelp::untrusted_reason(walk));
    fflush(stderr);
    return ListResult::Exhausted;
  }

  void *lib = dlopen(path, RTLD_LAZY);
  if (!lib) {
    const char *why = dlerror();
    set_message(rec, " Cannot dlopen [%s] : [%s]\n", kKernelLibrary, why ? why : "");
    return ListResult::Failed;
  }
  auto entry = reinterpret_cast<tkBootEntry>(dlsym(lib, "tkBoot"));
  if (!entry) {
    dlclose(lib);
    set_message(rec, " 'tkBoot'  Entry point missing : [%s]\n", kKernelLibrary);
    return ListResult::Failed;
  }
  if (getenv("WHICHTK")) {
    printf("TK: [%s]\n", path);
    fflush(stdout);
  }
  rec->entry = entry;
  rec->library = lib;
  return ListResult::Found;
}

// `variable` names the environment variable the list came from (null for
// the installation's own list): there, in secure-execution mode, an empty
// or relative element is skipped with a warning, as the dynamic loader
// skips such elements.
ListResult search_list(const char *list, SearchRecord *rec, const char *variable = nullptr) {
  char path[kKernelPathBytes];
  bool fits = true;
  for (const char *cursor = list; next_kernel_candidate(&cursor, path, &fits);) {
    if (!fits) continue;  // longer than the path buffer: skipped
    const size_t element = strlen(path) - strlen(kKernelLibrary) - 1;
    if (variable && !zyn::kernelhelp::element_searched(path, element)) {
      fprintf(stderr,
              "WARNING: %s element \"%.*s\" not searched: a process running as root or as another user "
              "searches no relative or empty element.\n",
              variable, static_cast<int>(element), path);
      fflush(stderr);
      continue;
    }
    ListResult r = try_candidate(path, rec);
    if (r != ListResult::Exhausted) return r;
  }
  return ListResult::Exhausted;
}

}  // namespace

bool next_kernel_candidate(const char **cursor, char (&path)[kKernelPathBytes], bool *fits) {
  const char *p = *cursor;
  if (!p || !*p) return false;
  const char *colon = strchr(p, ':');
  size_t len = colon ? static_cast<size_t>(colon - p) : strlen(p);
  size_t name_len = strlen(kKernelLibrary);
  *fits = len + 1 + name_len + 1 <= sizeof path;
  path[0] = '\0';
  if (*fits) {
    memcpy(path, p, len);
    path[len] = '/';
    memcpy(path + len + 1, kKernelLibrary, name_len + 1);
  }
  p += len;
  while (*p == ':') ++p;
  *cursor = p;
  return true;
}

extern "C" {

int32_t bk_load_qkrn(const char *list, SearchRecord *rec);
int32_t bk_find_tk(int32_t argc, char **argv, SearchRecord *rec);
void bk_unload_tk(void *library);
void *tkloaded(void *x);

int32_t bk_load_qkrn(const char *list, SearchRecord *rec) {
  return list && search_list(list, rec) == ListResult::Found ? 1 : 0;
}

int32_t bk_find_tk(int32_t, char **, SearchRecord *rec) {
  if (rec->message) rec->message[0] = '\0';

  // The patched installation list replaces whatever value was inherited.
  putenv(install_tkpath_assignment());
  const char *install = getenv("Install_TKPATH");
  if (!install) install = "0";
  putenv(default_options_assignment());

  if (install[0] != '1') {
    for (const char *var : {"QKRN", "TKPATH"}) {
      const char *list = getenv(var);
      if (!list) continue;
      ListResult r = search_list(list, rec, var);
      if (r == ListResult::Found) return 1;
      if (r == ListResult::Failed || message_set(rec)) return 0;
    }
  }
  if (install[0] != '\0') {
    ListResult r = search_list(install + 1, rec);
    if (r == ListResult::Found) return 1;
    if (r == ListResult::Failed) return 0;
  }
  if (!message_set(rec)) set_message(rec, " Cannot Locate [%s]\n", kKernelLibrary);
  return 0;
}

void bk_unload_tk(void *library) {
  if (library) dlclose(library);
}

void *tkloaded(void *x) { return x; }

TKHandle *tkBoot(int32_t argc, char **argv, char *msg, int32_t *msgcap) {
  char message[kSearchMessageBytes];
  message[0] = '\0';
  SearchRecord rec{};
  rec.message = message;
  rec.message_len = msgcap ? kSearchMessageBytes : 0;

  if (!bk_find_tk(argc, argv, &rec)) {
    if (msg && msgcap && *msgcap > 0) {
      size_t len = strnlen(message, sizeof message - 1);
      size_t room = static_cast<size_t>(*msgcap) - 1;
      if (len > room) len = room;
      memcpy(msg, message, len);
      msg[len] = '\0';
      *msgcap = static_cast<int32_t>(len);
    }
    return nullptr;
  }

  TKHandle *h = rec.entry(argc, argv, msg, msgcap);
  if (!h) return nullptr;  // the library stays loaded
  h->qkrn_library = rec.library;
  h->boot_word33 = rec.word2;
  h->boot_word34 = rec.word3;
  tkextent(h);
  return h;
}

TKHandle *boot_threaded_kernel(int32_t argc, char **argv) {
  char message[kBootMessageBytes];
  message[0] = '\0';
  int32_t cap = sizeof message;
  TKHandle *h = tkBoot(argc, argv, message, &cap);
  if (!h) {
    message[sizeof message - 1] = '\0';
    tkLogBootFailure(message, cap, 0);
  }
  return h;
}

int32_t tkLogBootFailure(const char *text, int64_t length, int64_t) {
  char line[256];
  size_t n = 0;
  if (text) {
    size_t limit = sizeof line - 1;
    if (length >= 0 && static_cast<uint64_t>(length) < limit) limit = static_cast<size_t>(length);
    n = strnlen(text, limit);
    memcpy(line, text, n);
  }
  line[n] = '\0';
  fprintf(stderr, "%s\n", line);
  fflush(stderr);
  return 0;
}
}
