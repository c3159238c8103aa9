// ZYNCORVA's action for the tests of the display layer:
//
//   display  calls the start routine of every display destination (8, 7,
//            5, 3) that the supervisor bound, as a module would, which
//            loads the driver module there on demand; then asks for a line
//            and for a menu choice through wurrqst and writes
//            "NOTE: ZYNCORVA display driver <d>=<rc>." per destination and
//            "NOTE: ZYNCORVA display reply <rc> <result> <reply>." and
//            "NOTE: ZYNCORVA display choice <rc> <result>.";
//   secret   asks for a line without echo at the terminal (no driver is
//            started) and writes "NOTE: ZYNCORVA secret reply <rc> <result>.";
//   vyb      sends two requests to the batch driver monitor through vtbl
//            slot 38, as a module would, and writes
//            "NOTE: ZYNCORVA vyb answered <rc>,<rc>.".
#include "display_actions.h"

#include <cstdint>
#include <cstring>

#include "base_gcb.h"

extern "C" {
int32_t ddstart_DEST_8_1(void);
int32_t ddstart_DEST_7_1(void);
int32_t ddstart_DEST_5_1(void);
int32_t ddstart_DEST_3_1(void);
int32_t vuwvyb_DEST_1_38(int32_t flag, const char *data, int32_t length);
int32_t vurrqst_DEST_0_216(int32_t kind, const char *text, const char *second, char *reply, int32_t *result,
                           int32_t size);
}

namespace zyn::zyncorva {
namespace {

// The log's writers read every value as a 64-bit word.
uint64_t word(int32_t value) { return static_cast<uint32_t>(value); }

}  // namespace

bool run_display_action(const char *what, void (*log)(const char *format, ...)) {
  if (strcmp(what, "vyb") == 0) {
    int32_t first = vuwvyb_DEST_1_38(1, "hello from the main image", 25);
    int32_t second = vuwvyb_DEST_1_38(0, "goodbye", 7);
    log("NOTE: ZYNCORVA vyb answered %d,%d.%n", word(first), word(second));
    return true;
  }
  if (strcmp(what, "secret") == 0) {
    char reply[32] = {};
    int32_t result = -1;
    int32_t rc = vurrqst_DEST_0_216(4, "Password?", "Password", reply, &result, sizeof reply - 1);
    log("NOTE: ZYNCORVA secret reply %x %d.%n", word(rc), word(result));
    return true;
  }
  if (strcmp(what, "display") != 0) return false;
  struct Start {
    int destination;
    int32_t (*routine)(void);
  } starts[] = {{8, ddstart_DEST_8_1}, {7, ddstart_DEST_7_1}, {5, ddstart_DEST_5_1}, {3, ddstart_DEST_3_1}};
  GCB *g = v_global_gcb_anchor;
  for (const Start &s : starts)
    if (g->dest_names[s.destination][0] != '\0')
      log("NOTE: ZYNCORVA display driver %d=%d.%n", uint64_t(s.destination), word(s.routine()));
  char reply[32] = {};
  int32_t result = -1;
  int32_t rc = vurrqst_DEST_0_216(3, "Your name?", "Name", reply, &result, sizeof reply - 1);
  log("NOTE: ZYNCORVA display reply %x %d %s.%n", word(rc), word(result), reply);
  result = -1;
  rc = vurrqst_DEST_0_216(0, "#Go on?#Yyes#Nno", "Question", nullptr, &result, 0);
  log("NOTE: ZYNCORVA display choice %x %d.%n", word(rc), word(result));
  return true;
}

}  // namespace zyn::zyncorva
