// The start-up bound (see startup_bound.h).
#include "startup_bound.h"

#include "byte_strings.h"
#include "logon_notes.h"

namespace zyn::rlink {
namespace {

int32_t startups_from(const AMCB *amcb, uint32_t address) {
  int32_t n = 0;
  for (int64_t i = 0; amcb->elements && i < amcb->element_slots; i++) {
    const SocketElement *e = amcb->elements[i];
    if (e && e->startup && e->open && e->owner == amcb && e->peer_address == address) n++;
  }
  return n;
}

// True with the chance of a refusal at `total` connections past the start.
bool refused_by_chance(int32_t total) {
  if (total >= kStartupsFull) return true;
  const int32_t percent = kStartupsRate + (100 - kStartupsRate) * (total - kStartupsBegin) / (kStartupsFull - kStartupsBegin);
  uint8_t bytes[2] = {};
  if (!system_random(bytes, sizeof bytes)) return true;
  return (bytes[0] << 8 | bytes[1]) % 100 < percent;
}

}  // namespace

bool startup_allowed(AMCB *amcb, uint32_t address) {
  const int32_t total = amcb->startups;
  // No address can hold more than the whole: the count by address is
  // needed only past the per-address bound.
  const int32_t from_address = total >= kStartupsPerAddress ? startups_from(amcb, address) : 0;
  const bool refused =
      from_address >= kStartupsPerAddress || (total >= kStartupsBegin && refused_by_chance(total));
  if (refused) note_startup_refusal(amcb, address, from_address, total);
  return !refused;
}

void startup_begins(AMCB *amcb, SocketElement *e) {
  if (e->startup) return;
  e->startup = 1;
  amcb->startups++;
}

void startup_ends(SocketElement *e) {
  if (!e->startup) return;
  e->startup = 0;
  if (e->owner && e->owner->startups > 0) e->owner->startups--;
}

}  // namespace zyn::rlink
