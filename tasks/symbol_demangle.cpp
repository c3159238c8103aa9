// The readable form of a mangled routine name (symbol_demangle.h): the
// nested or plain name with its namespaces and classes, constructors and
// destructors, the anonymous namespace, and "std"; everything else is left
// to the caller.
#include "symbol_demangle.h"

#include <cstring>

namespace zyn::tasks {
namespace {

// Output that never overflows; `failed` once it would have.
struct Writer {
  char *out;
  size_t size;
  size_t used = 0;
  bool failed = false;
  void put(const char *text, size_t n) {
    if (failed || used + n + 1 > size) {
      failed = true;
      return;
    }
    memcpy(out + used, text, n);
    used += n;
    out[used] = '\0';
  }
  void put(const char *text) { put(text, strlen(text)); }
};

// <number><identifier>: the identifier's start and length; false when the
// text is no such pair.
bool source_name(const char *&at, const char *end, const char **name, size_t *length) {
  if (at >= end || *at < '1' || *at > '9') return false;
  size_t n = 0;
  while (at < end && *at >= '0' && *at <= '9') {
    n = n * 10 + static_cast<size_t>(*at - '0');
    if (n > 4096) return false;
    ++at;
  }
  if (n > static_cast<size_t>(end - at)) return false;
  *name = at;
  *length = n;
  at += n;
  return true;
}

void put_component(Writer &w, const char *name, size_t length) {
  static const char kAnonymous[] = "_GLOBAL__N";
  if (length >= sizeof kAnonymous - 1 && memcmp(name, kAnonymous, sizeof kAnonymous - 1) == 0)
    w.put("(anonymous namespace)");
  else
    w.put(name, length);
}

}  // namespace

bool demangled_name(const char *mangled, char *out, size_t size) {
  if (!mangled || !out || size == 0 || strncmp(mangled, "_Z", 2) != 0) return false;
  // A clone's suffix (".cold", ".constprop.0", ...) follows the encoding.
  const char *dot = strchr(mangled, '.');
  const char *end = dot ? dot : mangled + strlen(mangled);
  const char *at = mangled + 2;
  if (at < end && *at == 'L') ++at;  // internal linkage
  char area[1024];
  Writer w{area, sizeof area};
  area[0] = '\0';
  const char *last = nullptr;  // the last component: a constructor's class
  size_t last_length = 0;
  if (at < end && *at == 'N') {
    ++at;
    while (at < end && (*at == 'r' || *at == 'V' || *at == 'K' || *at == 'R' || *at == 'O')) ++at;
    bool first = true;
    while (at < end && *at != 'E') {
      if (!first) w.put("::");
      if (first && end - at >= 2 && at[0] == 'S' && at[1] == 't') {
        w.put("std");
        at += 2;
      } else if (*at == 'C' && end - at >= 2 && at[1] >= '1' && at[1] <= '3' && last) {
        w.put(last, last_length);
        at += 2;
      } else if (*at == 'D' && end - at >= 2 && at[1] >= '0' && at[1] <= '2' && last) {
        w.put("~");
        w.put(last, last_length);
        at += 2;
      } else if (source_name(at, end, &last, &last_length)) {
        put_component(w, last, last_length);
      } else {
        return false;  // a template, an abbreviation or an operator
      }
      first = false;
    }
    if (at >= end || first) return false;
    ++at;  // the 'E'
  } else {
    if (end - at >= 2 && at[0] == 'S' && at[1] == 't') {
      w.put("std::");
      at += 2;
    }
    if (!source_name(at, end, &last, &last_length)) return false;
    put_component(w, last, last_length);
  }
  // What is left are the parameter types: none for data, "v" for none.
  if (at < end) w.put(end - at == 1 && *at == 'v' ? "()" : "(...)");
  if (dot) {
    w.put(" [clone ");
    w.put(dot);
    w.put("]");
  }
  if (w.failed) return false;
  const size_t n = w.used < size - 1 ? w.used : size - 1;
  memcpy(out, area, n);
  out[n] = '\0';
  return true;
}

}  // namespace zyn::tasks
