// Test controls of the kernel: the QKRN_FAIL rules that make chosen create,
// load, allocate, lock, registry and thread-value calls fail, the QKRN_TRACE
// lines on standard error, and the exported qkrnTestSetFail.
#include "kernel.h"
#include "test_controls.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace zyn::qkrn {

uint64_t page_size() {
  // Threads that race on the first call each work out the same value, so a repeated store changes
  // nothing.
  static uint64_t cached;
  uint64_t p = load(cached);
  if (p == 0) {
    long v = sysconf(_SC_PAGESIZE);
    p = v > 0 ? static_cast<uint64_t>(v) : 4096;
    store(cached, p);
  }
  return p;
}

void copy_cstr(char *dst, size_t cap, const char *src) {
  if (cap == 0) return;
  size_t n = src ? strnlen(src, cap - 1) : 0;
  if (n) memcpy(dst, src, n);
  dst[n] = '\0';
}

namespace {

// A name's position is its FailOp value: parse_rule casts the index to the op and fail_hit indexes
// by op, so the order must follow the enum.
const char *const kOpNames[FAIL_OP_COUNT] = {"event", "mutex", "thread", "journal", "pool", "list", "formatter",
                                             "regobj", "fileobj", "load", "alloc", "realloc", "lock", "regset",
                                             "tsd"};

// Parses one rule [text, end) into r; false when malformed.
bool parse_rule(const char *text, const char *end, FailRule *r) {
  *r = FailRule{};
  // The count suffix is the last '@' followed by digits or '*'.
  const char *at = nullptr;
  // Searching from the end lets a name contain '@': "load:a@b@2" is the name "a@b" with count 2,
  // while "load:a@b" is malformed because "b" is no count.
  for (const char *p = end; p > text; --p) {
    if (p[-1] == '@') {
      at = p - 1;
      break;
    }
  }
  const char *body_end = end;
  if (at) {
    const char *c = at + 1;
    if (c + 1 == end && *c == '*') {
      r->nth = 0;
    } else {
      if (c == end) return false;
      uint64_t n = 0;
      for (; c < end; ++c) {
        // The bound is tested before the multiplication, so n stays at or below 10000000009 and
        // cannot overflow.
        if (*c < '0' || *c > '9' || n > 1000000000) return false;
        n = n * 10 + static_cast<uint64_t>(*c - '0');
      }
      // Zero is refused because an nth of 0 already stands for "@*", every matching call.
      if (n == 0) return false;
      r->nth = n;
    }
    body_end = at;
  }
  const char *colon = static_cast<const char *>(memchr(text, ':', static_cast<size_t>(body_end - text)));
  const char *op_end = colon ? colon : body_end;
  size_t oplen = static_cast<size_t>(op_end - text);
  int op = -1;
  // The text has no NUL after the op, so length and bytes are both compared; "reg" matches neither
  // "regobj" nor "regset".
  for (int i = 0; i < FAIL_OP_COUNT; ++i)
    if (strlen(kOpNames[i]) == oplen && memcmp(kOpNames[i], text, oplen) == 0) op = i;
  if (op < 0) return false;
  r->op = static_cast<FailOp>(op);
  r->any_name = colon == nullptr;
  if (colon) {
    size_t nlen = static_cast<size_t>(body_end - colon - 1);
    if (nlen >= sizeof r->name) return false;
    memcpy(r->name, colon + 1, nlen);
    r->name[nlen] = '\0';
  }
  return true;
}

}  // namespace

// Rules are parsed into a local array and copied in only when all are good, so a malformed one
// leaves the rules in force untouched. Null or empty text installs none, and empty pieces between
// semicolons are skipped. On failure bad receives the offending rule, cut to badcap; a rule beyond
// kMaxFailRules counts as offending too.
bool parse_fail_rules(Kernel *k, const char *text, char *bad, size_t badcap) {
  FailRule rules[kMaxFailRules];
  uint32_t count = 0;
  const char *p = text ? text : "";
  while (*p) {
    const char *end = strchr(p, ';');
    if (!end) end = p + strlen(p);
    if (end > p) {
      if (count == kMaxFailRules || !parse_rule(p, end, &rules[count])) {
        size_t n = static_cast<size_t>(end - p);
        if (badcap) {
          if (n >= badcap) n = badcap - 1;
          memcpy(bad, p, n);
          bad[n] = '\0';
        }
        return false;
      }
      ++count;
    }
    p = *end ? end + 1 : end;
  }
  pthread_mutex_lock(&k->rules_lock);
  memcpy(k->fail_rules, rules, sizeof(FailRule) * count);
  k->fail_rule_count = count;
  pthread_mutex_unlock(&k->rules_lock);
  return true;
}

bool fail_hit(Kernel *k, FailOp op, const char *name) {
  if (load(k->fail_rule_count) == 0) return false;
  bool hit = false;
  pthread_mutex_lock(&k->rules_lock);
  for (uint32_t i = 0; i < k->fail_rule_count; ++i) {
    FailRule &r = k->fail_rules[i];
    if (r.op != op) continue;
    if (!r.any_name && (!name || strcmp(r.name, name) != 0)) continue;
    // The loop goes on after a hit so that each matching rule counts this call. With nth 2, the
    // first match passes, the second fails and the third passes again.
    uint64_t n = ++r.seen;
    if (r.nth == 0 || r.nth == n) hit = true;
  }
  pthread_mutex_unlock(&k->rules_lock);
  if (hit) trace(k, "fail rule: %s %s", kOpNames[op], name ? name : "(no name)");
  return hit;
}

void trace(Kernel *k, const char *fmt, ...) {
  if (!k || !k->trace_on) return;
  char line[512];
  int n = snprintf(line, sizeof line, "qkrn trace: ");
  va_list ap;
  va_start(ap, fmt);
  // One byte is held back for the newline: after the 12-byte prefix up to 498 characters fit,
  // ending before index 510.
  int m = vsnprintf(line + n, sizeof line - static_cast<size_t>(n) - 1, fmt, ap);
  va_end(ap);
  size_t len = static_cast<size_t>(n) + (m < 0 ? 0 : static_cast<size_t>(m));
  // vsnprintf returns the length it wanted, not what it stored, so a long message must be cut here
  // before the newline is placed.
  if (len > sizeof line - 2) len = sizeof line - 2;
  line[len++] = '\n';
  ssize_t w = write(2, line, len);
  (void)w;
}

}  // namespace zyn::qkrn

using namespace zyn::qkrn;

// Replaces the QKRN_FAIL rules of the live kernel and restarts their counts.
extern "C" QKRN_EXPORT TKStatus qkrnTestSetFail(const char *rules) {
  Kernel *k = current_kernel();
  if (!k) return TK_E_NOOBJECT;
  return parse_fail_rules(k, rules, nullptr, 0) ? TK_OK : TK_E_INVALID;
}
