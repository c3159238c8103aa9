// Extension loading (handle word 9) and the release the loader writes into
// every instance. One instance per extension name and kernel, counted by
// references; the loader lock is recursive so that a create entry may load
// other extensions, and a name already being created further up the same
// thread's stack is a cycle. Libraries are never closed.
#include "kernel.h"
#include "kernelhelp_trust.h"
#include "test_controls.h"

#include <dlfcn.h>

#include <atomic>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

namespace zyn::qkrn {

namespace {

bool name_char(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_' ||
         c == U'.' || c == U'-';
}

Extension *find(Kernel *k, const char *name) {
  for (Extension *e = k->extensions; e; e = e->next)
    if (strcmp(e->name, name) == 0) return e;
  return nullptr;
}

bool regular_file(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// A regular file that may be loaded: one that anyone but the caller and root
// could have put there or changed is passed by, and said so on standard
// error (the kernel keeps no log of its own).
bool loadable_file(Kernel *k, const char *path) {
  if (!regular_file(path)) return false;
  zyn::kernelhelp::PathWalk walk;
  if (zyn::kernelhelp::trusted_file(path, &walk) != 0) return true;
  const char *why = zyn::kernelhelp::untrusted_reason(walk);
  trace(k, "skip %s: %s", path, why);
  fprintf(stderr, "WARNING: Kernel extension \"%s\" skipped: %s.\n", path, why);
  return false;
}

// Once per process: TKPATH's relative and empty elements are not searched in
// secure-execution mode.
std::atomic<bool> g_elements_told{false};

// TKPATH's directories, then the directory holding qkrn.so.
bool search(Kernel *k, const char *name, char *path, size_t cap) {
  if (const char *tkpath = getenv("TKPATH")) {
    const char *p = tkpath;
    while (*p) {
      const char *end = strchr(p, ':');
      if (!end) end = p + strlen(p);
      if (!zyn::kernelhelp::element_searched(p, static_cast<size_t>(end - p))) {
        if (!g_elements_told.exchange(true))
          fprintf(stderr, "WARNING: No relative or empty element of TKPATH is searched for kernel extensions by a "
                          "process running as root or as another user.\n");
      } else {
        int n = snprintf(path, cap, "%.*s/%s.so", static_cast<int>(end - p), p, name);
        if (n > 0 && static_cast<size_t>(n) < cap && loadable_file(k, path)) return true;
      }
      p = *end ? end + 1 : end;
    }
  }
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&regular_file), &info) && info.dli_fname) {
    const char *slash = strrchr(info.dli_fname, '/');
    int n = slash ? snprintf(path, cap, "%.*s/%s.so", static_cast<int>(slash - info.dli_fname), info.dli_fname, name)
                  : snprintf(path, cap, "./%s.so", name);
    if (n > 0 && static_cast<size_t>(n) < cap && loadable_file(k, path)) return true;
  }
  return false;
}

int compare_versions(const uint64_t a[3], const uint32_t b[3]) {
  for (int i = 0; i < 3; ++i) {
    if (a[i] < b[i]) return -1;
    if (a[i] > b[i]) return 1;
  }
  return 0;
}

// Loads with the loader lock held. Null with *status set on failure.
TKInstance *load_locked(Kernel *k, const char *name, TKJournal *jnl, TKStatus *status) {
  Extension *e = find(k, name);
  if (e && e->instance) {
    ++e->refs;
    ++e->loads;
    trace(k, "load %s: %llu references", name, static_cast<unsigned long long>(e->refs));
    return e->instance;
  }
  if (e && e->creating) {
    trace(k, "load %s: cycle", name);
    *status = TK_E_INVALID;
    return nullptr;
  }
  if (fail_hit(k, FAIL_LOAD, name)) {
    *status = TK_E_NOTFOUND;
    return nullptr;
  }
  if (!e) {
    e = static_cast<Extension *>(area_alloc(k, AREA_TKM, sizeof(Extension)));
    if (!e) {
      *status = TK_E_NOMEM;
      return nullptr;
    }
    copy_cstr(e->name, sizeof e->name, name);
    e->next = k->extensions;
    k->extensions = e;
  }
  if (!e->library) {
    char path[PATH_MAX];
    if (!search(k, name, path, sizeof path)) {
      trace(k, "load %s: not found", name);
      report_message(jnl, U"qkrn: extension %hs not found", name);
      *status = TK_E_NOTFOUND;
      return nullptr;
    }
    void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!lib) {
      const char *why = dlerror();
      trace(k, "load %s: %s", name, why ? why : "dlopen failed");
      report_message(jnl, U"qkrn: %hs", why ? why : "dlopen failed");
      *status = TK_E_NOTFOUND;
      return nullptr;
    }
    trace(k, "load %s: opened %s", name, path);
    e->library = lib;
  }
  auto extent = reinterpret_cast<TKExtentRoutine>(dlsym(e->library, "tkextent"));
  auto create = reinterpret_cast<TKCreateRoutine>(dlsym(e->library, name));
  if (!extent || !create) {
    trace(k, "load %s: entry %s missing", name, extent ? name : "tkextent");
    *status = TK_E_NOTFOUND;
    return nullptr;
  }
  if (!e->in_images) {
    images_add(k, name, reinterpret_cast<const void *>(create));
    e->in_images = 1;
  }
  extent(&k->handle);
  e->creating = 1;
  TKInstance *inst = create(&k->handle, jnl);
  e->creating = 0;
  if (!inst) {
    trace(k, "load %s: create entry gave null", name);
    *status = TK_E_NOOBJECT;
    return nullptr;
  }
  uint64_t v[3] = {0, 0, 0};
  bool ok = inst->tag == TK_TAG && inst->handle == &k->handle && inst->req_version &&
            inst->req_version(inst, &v[0], &v[1], &v[2]) == TK_OK && compare_versions(v, k->version) <= 0;
  if (!ok) {
    trace(k, "load %s: refused (requires %llu.%llu.%llu)", name, static_cast<unsigned long long>(v[0]),
          static_cast<unsigned long long>(v[1]), static_cast<unsigned long long>(v[2]));
    if (inst->destroy) inst->destroy(inst);
    *status = TK_E_REFUSED;
    return nullptr;
  }
  inst->release = extension_release_instance;
  e->instance = inst;
  e->refs = 1;
  ++e->loads;
  trace(k, "load %s: created", name);
  return inst;
}

}  // namespace

TKInstance *load_extension(TKHandle *h, const char32_t *name, uint64_t len, TKJournal *jnl) {
  Kernel *k = live(h);
  if (!k) {
    report_status(jnl, TK_E_NOOBJECT);
    return nullptr;
  }
  while (name && len && (name[len - 1] == U' ' || name[len - 1] == 0)) --len;
  char n[65];
  bool ok = name && len >= 1 && len <= 64;
  for (uint64_t i = 0; ok && i < len; ++i) {
    ok = name_char(name[i]);
    n[i] = static_cast<char>(name[i]);
  }
  if (!ok) {
    report_status(jnl, TK_E_INVALID);
    return nullptr;
  }
  n[len] = '\0';
  TKStatus status = TK_OK;
  pthread_mutex_lock(&k->loader_lock);
  TKInstance *inst = load_locked(k, n, jnl, &status);
  pthread_mutex_unlock(&k->loader_lock);
  if (!inst) report_status(jnl, status);
  return inst;
}

TKStatus extension_release_instance(TKInstance *inst) {
  if (!inst || !inst->handle || inst->handle->magic != TK_HANDLE_MAGIC) return TK_E_INVALID;
  Kernel *k = kernel_of(inst->handle);
  pthread_mutex_lock(&k->loader_lock);
  Extension *e = k->extensions;
  while (e && e->instance != inst) e = e->next;
  if (!e) {
    pthread_mutex_unlock(&k->loader_lock);
    return TK_E_INVALID;
  }
  TKStatus rc = TK_OK;
  if (--e->refs == 0) {
    e->instance = nullptr;
    trace(k, "release %s: destroyed", e->name);
    rc = inst->destroy ? inst->destroy(inst) : TK_OK;
  }
  pthread_mutex_unlock(&k->loader_lock);
  return rc;
}

}  // namespace zyn::qkrn

using namespace zyn::qkrn;

// How many loads of the named extension have succeeded in the live kernel
// (each one that created the instance or added a reference to it).
extern "C" QKRN_EXPORT uint64_t qkrnTestLoadCount(const char *name) {
  Kernel *k = current_kernel();
  if (!k || !name) return 0;
  pthread_mutex_lock(&k->loader_lock);
  uint64_t n = 0;
  for (Extension *e = k->extensions; e; e = e->next)
    if (strcmp(e->name, name) == 0) n = e->loads;
  pthread_mutex_unlock(&k->loader_lock);
  return n;
}
