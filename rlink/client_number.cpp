// Client numbers: a started session names the element reserved for it by
// this number when it calls back. Any local process can reach the session
// listener, so the number is drawn at random: one that could be guessed
// would let another process take over a reserved link.
#include <cstring>

#include "byte_strings.h"
#include "hello_record.h"
#include "partner_sessions.h"

namespace zyn::rlink {
namespace {

constexpr int32_t kDraws = 64;

bool held(const AMCB *amcb, int32_t number) {
  for (int64_t i = 0; amcb->elements && i < amcb->element_slots; i++)
    if (amcb->elements[i] && amcb->elements[i]->client_number == number) return true;
  return false;
}

}  // namespace

int32_t take_client_number(AMCB *amcb, SocketElement *element) {
  for (int32_t draw = 0; draw < kDraws; draw++) {
    uint8_t bytes[4];
    if (!system_random(bytes, sizeof bytes)) return 0;
    const auto number = static_cast<int32_t>(get_be32(bytes) & 0x7FFFFFFFu);
    if (number == 0 || held(amcb, number)) continue;
    amcb->client_counter++;
    element->client_number = number;
    return number;
  }
  return 0;
}

}  // namespace zyn::rlink
