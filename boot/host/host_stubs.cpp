// The smallest host services: hooks and answers for facilities this host
// does not have (the image server, the profilers, a host-specific long
// size), the installation directory as its patch area holds it, the test
// whether standard output is discarded, and the file-name builder's debug
// switch.
#include <sys/stat.h>

#include <cstring>

#include "boot_host_services.h"
#include "boot_supervisor.h"
#include "options_services.h"

extern "C" {

int32_t hartrcs(void) { return 0; }
void hartrcf(void) {}

int32_t sizeof_vv_rc_codes(void) { return kReturnCodeTableRows; }

int32_t hvopen(const char *, int32_t, int32_t) { return -1; }
int32_t hvstat(const char *, void *) { return -1; }
int32_t hvaccess(const char *, int32_t) { return -1; }
int32_t hv_init_image_server(void) { return 0; }
void hv_term_image_server(void) {}
int32_t hv_imgsrv_file_request(void *) { return -1; }

int32_t vvgtlsp(void) { return 0; }

// The text after "Install_Directory=": a flag character, then the directory.
const char *hazynrt(void) {
  static const char kKey[] = "Install_Directory=";
  const char *area = tk_get_install_directory();
  return strncmp(area, kKey, sizeof kKey - 1) == 0 ? area + sizeof kKey - 1 : area;
}

int32_t hvinter(void) {
  struct stat null_device, output;
  if (stat("/dev/null", &null_device) != 0 || fstat(1, &output) != 0) return 1;
  return null_device.st_dev == output.st_dev && null_device.st_ino == output.st_ino ? 0 : 1;
}

int32_t vachday(WYR_CALLBACK *record) {
  if (GCB *g = v_global_gcb_anchor; g && record) g->day_option_text = record->value.text;
  return 0;
}

int32_t va_quantify_cb(void) {
  // The option is read as the profiler's hook always did; its value has no use here.
  GCB *g = v_global_gcb_anchor;
  if (g && g->option_block) {
    double ignored = 0;
    wyrnget("QUANTIFY", 8, 0, 0, 0, &ignored, nullptr);
  }
  return 0;
}

int32_t va_purify_cb(void) { return 0; }

}  // extern "C"
