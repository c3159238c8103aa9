// Size texts for the memory manager's own settings (ZYN_MEMORY_INITIAL): a
// decimal number with an optional unit K, M, G or T.
#include <cctype>

#include "boot_gcb.h"
#include "memory_services.h"

namespace {
constexpr uint64_t kCap = 0x20000000000000ull;  // 2^53: the answer for anything unreadable
}

extern "C" uint64_t vm_convert(const char *text) {
  if (!text) return kCap;
  const char *p = text;
  while (*p == ' ') ++p;
  if (!isdigit(static_cast<unsigned char>(*p))) return kCap;
  double number = 0;
  for (; isdigit(static_cast<unsigned char>(*p)); ++p) number = number * 10 + (*p - '0');
  unsigned char unit = static_cast<unsigned char>(*p);
  const GCB *g = v_global_gcb_anchor;
  // The table in force may not be filled yet this early in the start-up.
  unsigned char folded = g && g->upcase_table ? g->upcase_table[unit] : 0;
  unit = folded ? folded : static_cast<unsigned char>(toupper(unit));
  double scale = unit == 'K' ? 1024.0 : unit == 'M' ? 1048576.0 : unit == 'G' ? 1073741824.0
               : unit == 'T' ? 1099511627776.0 : 1.0;
  double product = number * scale;
  if (product >= 18446744073709551616.0) return kCap;
  uint64_t bytes = static_cast<uint64_t>(product);
  return bytes > kCap ? kCap : bytes;
}
