// The smaller sections of WMSNAP: the help text, the images, the oceans
// with their lakes, the map of puddles to lakes, and the hexadecimal
// addresses the statement reads.
#include <cstring>
#include <initializer_list>

#include "snapshot_internal.h"

using namespace zyn::memory;

namespace zyn::memory {
namespace {

// Builds snapshot report text line by line in a VmLineBuffer supplied by the caller. The ocean
// report totals the lakes of an ocean, then hands its partial and full lists to one shared line
// writer; the puddle map searches those same two lists to find the lake around a puddle. The
// storage lists are only read, never changed. Typed hexadecimal text is also turned into a number
// here, for callers that use it as an address.
constexpr const char *kHelp[] = {
    "WMSNAP statement options:",
    "-------------------------",
    "  WMSNAP;                  Lists all current pools",
    "  WMSNAP HELP;             Prints this help info",
    "  WMSNAP POOL \"hexpid\";    Prints lots of info on pool",
    "  WMSNAP ALLOC \"hexaddr\";  Prints lots of alloc info",
    "                           Hex addrs must be quoted",
};
constexpr const char *kOceanNames[WM_OCEANS] = {"HOST", "SYSTEM", "TRNSIENT", "THRDSAFE"};

// Rounds down to whole K, so 1023 bytes show as 0K and 1536 as 1K; the mask clears the sign bit so
// that %d never prints a negative size.
int kib(uint64_t n) { return static_cast<int>(clamp32(n / 1024) & 0x7FFFFFFF); }

void lake_lines(VmLineBuffer *buffer, const Lake *lake) {
  for (; lake; lake = lake->next) {
    bprintf(buffer, "   %08lx:  Size %dK (%dK in pools, %dK available)", hex(lake->base), kib(lake->size),
            kib(lake->size - lake->free), kib(lake->free));
    if (lake->free == 0 || !lake->drops) continue;
    // The n == 0 test below lets the first block set the minimum, since a minimum starting at 0
    // would never be replaced: lengths 4096, 1024 and 8192 give 3 blocks, minimum 1K, maximum 8K.
    uint64_t n = 0, smallest = 0, largest = 0;
    for (const LakeDrop *d = lake->drops; d; d = d->next) {
      if (n == 0 || d->length < smallest) smallest = d->length;
      if (d->length > largest) largest = d->length;
      ++n;
    }
    if (n == 1) bprintf(buffer, "              One free block, %dK", kib(largest));
    else bprintf(buffer, "%s %d  Minimum %dK, Maximum %dK", "              Free blocks:", static_cast<int>(n),
                 kib(smallest), kib(largest));
  }
}

const Lake *holding_lake(uint32_t ocean_index, const char *address) {
  if (ocean_index >= WM_OCEANS) return nullptr;
  const Ocean *o = ocean(ocean_index);
  // The lake may be on either list, so both are searched. The range is half open: with base
  // 0x10000 and size 0x1000, address 0x10FFF matches and 0x11000 does not.
  for (const Lake *first : {o->first_partial, o->first_full})
    for (const Lake *l = first; l; l = l->next)
      if (address >= l->base && address < l->base + l->size) return l;
  return nullptr;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace
}  // namespace zyn::memory

extern "C" {

void snaphelp(VmLineBuffer *buffer) {
  for (const char *line : kHelp) bprintf(buffer, "%s", line);
}

void dumpimages(VmLineBuffer *buffer) {
  bprintf(buffer, "Image memory use:");
  const VmSnapshotServices &s = snapshot_services();
  if (!s.next_image || !s.image_facts) return;
  for (const void *image = s.next_image(nullptr); image; image = s.next_image(image)) {
    VmImageFacts f{};
    s.image_facts(image, &f);
    // The name is taken as eight bytes and terminated here, because %8s sets a minimum width and
    // does not stop the read.
    char name[9];
    memcpy(name, f.name, 8);
    name[8] = '\0';
    bprintf(buffer, "%8s T: %08lX:%08lX  D: %08lX:%08lX", name, static_cast<unsigned long>(f.code_start),
            static_cast<unsigned long>(f.code_end), static_cast<unsigned long>(f.data_start),
            static_cast<unsigned long>(f.data_end));
  }
}

void oceaninfo(VmLineBuffer *buffer) {
  bprintf(buffer, "There are %d oceans.", static_cast<int>(WM_OCEANS));
  bprintf(buffer, " ");
  if (!vmg()->oceans) return;
  for (uint32_t i = 0; i < WM_OCEANS; ++i) {
    const Ocean *o = ocean(i);
    uint64_t size = 0, free = 0;
    for (const Lake *first : {o->first_partial, o->first_full})
      for (const Lake *l = first; l; l = l->next) {
        size += l->size;
        free += l->free;
      }
    bprintf(buffer, "Ocean %s(%d) Size %dK (%dK in pools, %dK available)", kOceanNames[i], static_cast<int>(i),
            kib(size), kib(size - free), kib(free));
    if (o->later_lake_size)
      bprintf(buffer, "Custom ALLOCSIZE %dK %dK", kib(o->first_lake_size), kib(o->later_lake_size));
    if (o->first_partial) {
      bprintf(buffer, "  Partial Lakes:");
      lake_lines(buffer, o->first_partial);
    }
    if (o->first_full) {
      bprintf(buffer, "  Full Lakes:");
      lake_lines(buffer, o->first_full);
    }
    bprintf(buffer, "%s", "");
  }
}

void dumpmap(VmLineBuffer *buffer) {
  for (const MemoryPool *p = vmg()->all_pools; p; p = p->next_pool) {
    if (kernel_storage(p)) continue;
    for (const Puddle *d = p->puddles; d; d = d->next) {
      // Null when no lake of the pool's ocean covers the puddle; the line then shows lake address
      // 0.
      const Lake *l = holding_lake(p->ocean, d->address);
      bprintf(buffer, "PID %08lX  PUDDLE ADDR %08lX  OID %2d  LAKE ADDR %08lX", hex(p), hex(d->address),
              static_cast<int>(p->ocean), l ? hex(l->base) : 0ul);
    }
  }
}

uint64_t pmhex(const char *text) {
  if (!text) return 0;
  size_t n = strlen(text);
  if (n > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  uint64_t value = 0;
  for (; *text; ++text) {
    const int digit = hex_digit(*text);
    // Characters that are not hex digits are skipped, not rejected, so "1F_A0" reads as 0x1FA0 and
    // text without a digit gives 0. Past sixteen digits the earliest ones are shifted out.
    if (digit >= 0) value = value << 4 | static_cast<uint64_t>(digit);
  }
  return value;
}

}  // extern "C"
