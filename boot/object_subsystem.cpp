// The object subsystem's start, the last step of the start-up: ZYNLUM is
// bound to destination 326, loaded for the running task and entered. An
// entry that answers anything but 0 is shown on the terminal and fails the
// step, a warning as much as an error.
#include <cstring>

#include "boot_communications.h"
#include "boot_images.h"
#include "options_services.h"
#include "rc_image.h"
#include "util_formats.h"

namespace {

constexpr char kObjectModule[] = "ZYNLUM  ";
constexpr char kConfigureText[] = "XOBJECT SUBSYSTEM DID NOT CONFIGURE CORRECTLY: (RC=0X";

}  // namespace

extern "C" {

int32_t wobinit(void) {
  int32_t rc = wiinstl(kObjectIdentifier, kObjectModule, 2);
  if (rc < 0) return rc;
  void *use = nullptr;
  rc = wiloadv(&use, kObjectModule, 256, LOAD_ANY_COMPONENT, kObjectIdentifier, reinterpret_cast<void *>(1));
  if (rc < 0) return rc;
  ComponentEntry entry = nullptr;
  rc = viidb2g(static_cast<ImageUse *>(use), &entry);
  if (rc < 0) return rc;
  if (!entry) return RC_IMAGE_WRONG_TYPE;

  rc = entry(nullptr, nullptr);
  if (rc == 0) return 0;

  // The code's digits in reading order on either byte order.
  const uint32_t value = static_cast<uint32_t>(rc);
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  char line[96];
  size_t n = 0;
  auto append = [&](const char *text) {
    size_t k = strlen(text);
    memcpy(line + n, text, k);
    n += k;
  };
  append(rc < 0 ? "ERROR: " : "WARNING: ");
  append(kConfigureText);
  wzfmhc(bytes, 4, 8, 0, line + n);
  n += 8;
  append("X) ");
  line[n] = '\0';
  wurdstr(line);
  return rc;
}

}  // extern "C"
