// The run-time string helpers: lengths below 0 count as 0, and the
// blank-padding move and the blank-extended comparison are the utility
// services' vzmp and wzstcom.
#include "runtime_strings.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "util_strings.h"

namespace {

int32_t rs_length(const WgString *s) { return s->length > 0 ? s->length : 0; }
int32_t rs_capacity(const WgString *s) { return s->capacity > 0 ? s->capacity : 0; }

// B's bytes, copied aside when they lie within R's capacity (B being R or
// sharing its bytes), so that writing R first does not change them.
struct SourceBytes {
  std::string copy;
  // Points either at B's own bytes or into copy, so a SourceBytes must not be copied: the
  // duplicate would point into the other object's buffer.
  const char *bytes;
  int32_t length;
  SourceBytes(const WgString *b, const WgString *r) : bytes(b->bytes), length(rs_length(b)) {
    const char *r_start = r->bytes;
    const char *r_end = r_start + rs_capacity(r);
    // Half-open ranges: B starting exactly at R's end does not overlap. The test spans R's
    // capacity, not its length, because vvgcatv may write that far.
    if (length > 0 && bytes < r_end && bytes + length > r_start) {
      copy.assign(bytes, static_cast<size_t>(length));
      bytes = copy.data();
    }
  }
};

const WgString *rs_choose(const WgString *a, const WgString *b, bool max) {
  const int32_t order = wzstcom(a->bytes, rs_length(a), b->bytes, rs_length(b));
  if (order == 0) return a;
  // For the minimum, max is false, so a negative order selects A.
  return (order > 0) == max ? a : b;
}

void rs_into_varying(const WgString *source, WgString *r) {
  if (source == r) return;
  // n never exceeds the source's length, so this move cuts but does not pad.
  const int32_t n = std::min(rs_length(source), rs_capacity(r));
  vzmp(source->bytes, rs_length(source), r->bytes, n);
  r->length = static_cast<int16_t>(n);
}

// R's length is the field size: shorter sources are blank-padded to it, longer ones cut.
void rs_into_fixed(const WgString *source, WgString *r) {
  if (source != r) vzmp(source->bytes, rs_length(source), r->bytes, rs_length(r));
}

}  // namespace

extern "C" {

void vvgcatf(const WgString *a, const WgString *b, WgString *r) {
  // Must precede the move of A, which may overwrite B's bytes in R.
  const SourceBytes rest(b, r);
  const int32_t total = rs_length(r), la = rs_length(a);
  if (a != r) vzmp(a->bytes, la, r->bytes, std::min(la, total));
  // With R of length 5, "AB" and "C" give "ABC" and two blanks. When A is R, la equals total and R
  // stays as it is.
  if (total > la) vzmp(rest.bytes, rest.length, r->bytes + la, total - la);
}

void vvgcatv(const WgString *a, const WgString *b, WgString *r) {
  const SourceBytes rest(b, r);
  const int32_t room = rs_capacity(r), la = rs_length(a);
  if (a != r) vzmp(a->bytes, la, r->bytes, std::min(la, room));
  if (la < room) vzmp(rest.bytes, rest.length, r->bytes + la, std::min(rest.length, room - la));
  // With capacity 5 and lengths 4 and 3, one byte of B fits and the length becomes 5. When A is R,
  // B is appended in place.
  r->length = static_cast<int16_t>(std::min(la + rest.length, room));
}

void vvgmaxv(const WgString *a, const WgString *b, WgString *r) { rs_into_varying(rs_choose(a, b, true), r); }
void vvgminv(const WgString *a, const WgString *b, WgString *r) { rs_into_varying(rs_choose(a, b, false), r); }
void vvgmaxf(const WgString *a, const WgString *b, WgString *r) { rs_into_fixed(rs_choose(a, b, true), r); }
void vvgminf(const WgString *a, const WgString *b, WgString *r) { rs_into_fixed(rs_choose(a, b, false), r); }

// Unlike the blank-extended order of vvgmaxv, bytes past the common length are ignored: "AB" and
// "ABC" give 0. Only the sign of the memcmp result carries meaning.
int32_t vvgcmpst(const WgString *a, const WgString *b) {
  const int32_t la = rs_length(a), lb = rs_length(b);
  const int32_t n = std::min(la, lb);
  if (n > 0) return memcmp(a->bytes, b->bytes, static_cast<size_t>(n));
  if (la > 0) return 1;
  return lb > 0 ? -1 : 0;
}

void vvgmvchar(const WgString *a, WgString *r) {
  const int32_t n = std::min(rs_length(a), rs_capacity(r));
  vzmp(a->bytes, n, r->bytes, n);
  r->length = static_cast<int16_t>(n);
}

WgString *vvgpadb(WgString *r) {
  const int32_t length = rs_length(r), room = rs_capacity(r);
  // Length 3 with capacity 8 blanks bytes 3 to 7 and sets the length to 8; a full R is returned
  // unchanged.
  if (length < room) {
    memset(r->bytes + length, ' ', static_cast<size_t>(room - length));
    r->length = static_cast<int16_t>(room);
  }
  return r;
}

}  // extern "C"
