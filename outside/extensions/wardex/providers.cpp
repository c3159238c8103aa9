// The stand-in's authentication providers: the host's own user database
// and those the providers file in the installation root names, each
// keeping the domain it was given last. A test switch names a provider
// whose set-domain refuses, so that callers' handling of that answer can
// be exercised.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "rc_kernel.h"
#include "rc_security.h"
#include "wardex_internal.h"

namespace zyn::wardex {
namespace {

constexpr size_t kMostFileBytes = 64 * 1024;
constexpr size_t kMostNameCharacters = 64;

// Returns false, with the table unchanged, for an empty or overlong name, a full table or no
// memory. The count goes up only once the text is allocated.
bool add_provider(Wardex *w, const char *name, size_t length) {
  WardexExtension *wx = &w->pub;
  if (length == 0 || length > kMostNameCharacters || wx->provider_count >= WARDEX_PROVIDER_SLOTS) return false;
  auto *text = static_cast<char32_t *>(w->pool->allocate(w->pool, length * sizeof(char32_t), 0));
  if (!text) return false;
  // The cast keeps bytes above 127 positive: 0xE9 becomes 0xE9, not 0xFFFFFFE9. The stored name
  // has no terminating zero and must be used with its length.
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<unsigned char>(name[i]);
  WardexProvider &p = wx->providers[wx->provider_count++];
  p.name = text;
  p.name_length = static_cast<int64_t>(length);
  return true;
}

// The folder this stand-in was loaded from, with a trailing slash, in `out`.
bool own_folder(char *out, size_t cap) {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void *>(&add_provider), &info) || !info.dli_fname) return false;
  const char *slash = strrchr(info.dli_fname, '/');
  if (!slash) return false;
  const size_t n = static_cast<size_t>(slash - info.dli_fname) + 1;
  // The sizeof includes the terminating zero, so passing this test guarantees that the later
  // strcat fits.
  if (n + sizeof WARDEX_PROVIDER_FILE > cap) return false;
  memcpy(out, info.dli_fname, n);
  out[n] = 0;
  return true;
}

// Names one a line; blanks around a name are dropped, "#" starts a comment.
void read_provider_file(Wardex *w) {
  char path[4096];
  if (!own_folder(path, sizeof path)) return;
  strcat(path, WARDEX_PROVIDER_FILE);
  // O_NONBLOCK keeps the open from hanging if the path is a FIFO, and O_NOCTTY keeps a terminal
  // from becoming the controlling one.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  auto *text = static_cast<char *>(w->pool->allocate(w->pool, kMostFileBytes, 0));
  size_t got = 0;
  // A read may return less than asked, so it repeats until end of file, an error or a full buffer;
  // whatever arrived is parsed.
  while (text && got < kMostFileBytes) {
    const ssize_t r = read(fd, text + got, kMostFileBytes - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  if (!text) return;
  size_t at = 0;
  while (at < got) {
    size_t end = at;
    while (end < got && text[end] != '\n') ++end;
    // For "  corp # x" the "#" moves b to 7, then trimming gives a = 2 and b = 6, leaving "corp".
    size_t a = at, b = end;
    for (size_t k = a; k < b; ++k)
      if (text[k] == '#') b = k;
    while (a < b && (text[a] == ' ' || text[a] == '\t' || text[a] == '\r')) ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r')) --b;
    // The result is ignored, so a name that cannot be added is skipped and the following lines are
    // still read.
    if (b > a) add_provider(w, text + a, b - a);
    at = end + 1;
  }
  w->pool->free(w->pool, text, kMostFileBytes);
}

bool same_name(const WardexProvider &p, const char *name) {
  const size_t n = strlen(name);
  if (static_cast<size_t>(p.name_length) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (p.name[i] != static_cast<unsigned char>(name[i])) return false;
  return true;
}

}  // namespace

// Fails only when the local provider cannot be added; a missing or unreadable providers file is no
// error.
bool make_providers(Wardex *w) {
  if (!add_provider(w, WARDEX_LOCAL_PROVIDER, strlen(WARDEX_LOCAL_PROVIDER))) return false;
  read_provider_file(w);
  // Provider numbers start at 1, so 0 refuses none. The search must follow the reading of the
  // file, or names from it could not match.
  w->refused_provider = 0;
  if (const char *refused = getenv(WARDEX_REFUSE_DOMAIN_ENV))
    for (int32_t k = 0; k < w->pub.provider_count; ++k)
      if (same_name(w->pub.providers[k], refused)) w->refused_provider = k + 1;
  return true;
}

// Length 0 clears the domain. The copy is made before the lock is taken, so running out of memory
// leaves the old domain in place.
TKStatus set_domain(WardexExtension *wx, int32_t provider, const char32_t *domain, int32_t length, TKJournal *) {
  Wardex *w = state(wx);
  if (provider < 1 || provider > wx->provider_count) return SEC_E_NO_PROVIDER;
  if (length < 0 || (length > 0 && !domain)) return SEC_E_BAD_REQUEST;
  if (provider == w->refused_provider) return SEC_E_DOMAIN;
  char32_t *copy = nullptr;
  if (length > 0) {
    copy = static_cast<char32_t *>(w->pool->allocate(w->pool, static_cast<uint64_t>(length) * sizeof(char32_t), 0));
    if (!copy) return TK_E_NOMEM;
    memcpy(copy, domain, static_cast<size_t>(length) * sizeof(char32_t));
  }
  pthread_mutex_lock(&w->lock);
  WardexProvider &p = wx->providers[provider - 1];
  auto *old = const_cast<char32_t *>(p.domain);
  // The old size must be worked out before domain_length is overwritten, because the pool's free
  // needs it.
  const uint64_t old_bytes = static_cast<uint64_t>(p.domain_length) * sizeof(char32_t);
  p.domain = copy;
  p.domain_length = length;
  pthread_mutex_unlock(&w->lock);
  if (old) w->pool->free(w->pool, old, old_bytes);
  return TK_OK;
}

}  // namespace zyn::wardex
