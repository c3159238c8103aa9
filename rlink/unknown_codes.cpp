// Frames of a request code no request has: the link's owner hears of the
// first of each kind once, and of how many came at the link's end, so that
// a partner sending them without end cannot fill the log.
#include "framing.h"

#include "base_gcb.h"
#include "base_message_vector.h"
#include "options_services.h"
#include "session_services.h"

namespace zyn::rlink {
namespace {

constexpr char kUnknownCode[] = "vqtcp: sendrcv: fcode??";

// The log of the REB that allocated the link, or, for a link a partner
// started, of the REB that started the target role; without either, the
// session log.
template <typename... Words>
void owner_log(AMCB *amcb, const QLNK *link, const char *format, Words... words) {
  void *owner = link && link->owner_reb ? link->owner_reb : amcb->target_reb;
  const GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g ? g->message_vector : nullptr;
  if (owner && mv && mv->slot[kMvRebLog])
    reinterpret_cast<vy_reb_log_fn>(mv->slot[kMvRebLog])(owner, format, words...);
  else
    vqtzlog(amcb, format, words...);
}

}  // namespace

void note_unknown_code(AMCB *amcb, QLNK *link, uint16_t code) {
  if (!link) {
    owner_log(amcb, link, "%s", kUnknownCode);
    return;
  }
  UnknownCodes &seen = link->unknown_codes;
  for (int32_t i = 0; i < kUnknownKinds; i++) {
    if (seen.count[i] > 0 && seen.code[i] == code) {
      seen.count[i]++;
      return;
    }
    if (seen.count[i] == 0) {
      seen.code[i] = code;
      seen.count[i] = 1;
      owner_log(amcb, link, "%s", kUnknownCode);
      return;
    }
  }
  // Kinds past the table are counted together, told of once.
  if (seen.others++ == 0) owner_log(amcb, link, "%s", kUnknownCode);
}

void report_unknown_codes(AMCB *amcb, QLNK *link) {
  if (!amcb || !link) return;
  const UnknownCodes &seen = link->unknown_codes;
  for (int32_t i = 0; i < kUnknownKinds && seen.count[i] > 0; i++)
    owner_log(amcb, link, "vqtcp: the link carried %d frames of the unknown request code %d.", seen.count[i],
              static_cast<int32_t>(seen.code[i]));
  if (seen.others > 0)
    owner_log(amcb, link, "vqtcp: the link carried %d frames of other unknown request codes.", seen.others);
  link->unknown_codes = UnknownCodes{};
}

}  // namespace zyn::rlink
