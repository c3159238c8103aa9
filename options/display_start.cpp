// Start and end of the display layer: the device choice (FSDEVICE, or the
// batch display when DMSBATCH and SYSIN are both set), binding the chosen
// family of display-driver modules to destinations 8, 7, 5 and 3, the
// double-byte and input-method values the drivers read, and the shutdown
// that stops the helpers and the driver.
#include <cctype>
#include <cstring>

#include "base_gcb.h"
#include "display_state.h"
#include "general_storage.h"
#include "output_state.h"

using namespace zyn::options;

namespace {

constexpr int32_t kBindMode = 2;  // bind without looking for the module file: it loads on first use
constexpr int32_t kMaximumWords = 512;

// The modules of a device family, by destination 8, 7, 5, 3; blank names
// are not bound.
struct DriverFamily {
  char modules[4][9];
  bool emulator;
};
constexpr int64_t kDisplayDestinations[4] = {8, 7, 5, 3};
constexpr DriverFamily kDefaultFamily = {{"ZYNMOTIF", "", "ZYNMOTIF", ""}, false};
constexpr DriverFamily kBatchFamily = {{"QUBLAR  ", "ZYNTEMBA", "ZYNTOL  ", ""}, false};
constexpr DriverFamily kKestrelFamily = {{"ZYNTAM  ", "QUBEN   ", "ZYNTIK  ", "QUBENF  "}, true};
constexpr char kBatchDevice[] = "ZYNTEMBA";
constexpr size_t kToolkitLength = 5;  // "ZYN" and the toolkit fill the 8-character name

bool starts_with(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// A text option's value in the general pool (NUL-terminated), or null when
// it has none.
char *text_option(const char *name, int32_t *length = nullptr) {
  char *value = nullptr;
  int32_t n = 0;
  void *reb = current_reb();
  // A warning (such as a shipped default) still gives the value.
  if (wyrcget(name, static_cast<int32_t>(strlen(name)), 0, 0, WYR_GET_MEMORY, &value, &n, reb) < 0) return nullptr;
  char *copy = value && n > 0 ? display_copy(value, n) : nullptr;
  wyrfree(reb, value);
  if (length) *length = copy ? n : 0;
  return copy;
}

void set_single_device(DisplayBlock *d, char *name) {
  auto **list = static_cast<char **>(display_alloc(sizeof(char *)));
  if (!list) return;
  list[0] = name;
  d->devices = list;
  d->device_count = 1;
  d->device = name;
}

void choose_devices(DisplayBlock *d) {
  if (display_number_option("DMSBATCH") != 0 && display_number_option("SYSIN") != 0) {
    if (char *name = display_copy(kBatchDevice, sizeof kBatchDevice - 1)) set_single_device(d, name);
  } else if (char *value = text_option("FSDEVICE")) {
    set_single_device(d, value);
  } else if (d->devices && d->device_count > 0) {
    d->device = d->devices[0];
  } else if (!d->device) {
    d->device = display_copy("x11", 3);
  }
  for (int32_t k = 0; k < d->device_count; ++k)
    for (char *c = d->devices[k]; c && *c; ++c) *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
}

void unknown_device(const char *name) {
  display_log("Unknown device type \"%s.\"", reinterpret_cast<uint64_t>(name));
  display_log("Legal devices are x11 and x11.motif");
  display_log("Using the default value x11.motif.");
}

// The family of the first device; an unknown device is reported and the
// default taken. `family` receives the modules.
void choose_family(const DisplayBlock *d, DriverFamily &family) {
  family = kDefaultFamily;
  const char *name = d->devices && d->device_count > 0 ? d->devices[0] : nullptr;
  if (!name) return;
  if (starts_with(name, "X11")) {
    const char *dot = strchr(name, '.');
    if (!dot) return;
    // The toolkit names the module: "ZYN" and five characters. A longer
    // name cannot be a module; a shorter one is padded with blanks.
    const size_t toolkit = strlen(dot + 1);
    if (toolkit == 0 || toolkit > kToolkitLength) {
      unknown_device(name);
      return;
    }
    char module[9] = "ZYN     ";
    memcpy(module + 3, dot + 1, toolkit);
    memcpy(family.modules[0], module, 9);
    memcpy(family.modules[2], module, 9);
    return;
  }
  if (strcmp(name, kBatchDevice) == 0) {
    family = kBatchFamily;
    return;
  }
  if (starts_with(name, "KESTREL")) {
    family = kKestrelFamily;
    return;
  }
  unknown_device(name);
}

int32_t bind_family(const DriverFamily &family) {
  const VuNeighbours &up = display_neighbours();
  for (int k = 0; k < 4; ++k) {
    const char *module = family.modules[k];
    if (!module[0] || !up.install) continue;
    int32_t rc = up.install(kDisplayDestinations[k], module, kBindMode);
    if (rc != 0) {
      display_log("Unable to load %s", reinterpret_cast<uint64_t>(module));
      return rc;
    }
  }
  return 0;
}

// FSIMMOPT's words: "(", ")" and blanks end a word, empty words are
// dropped. The words go through the option block's table of 512; words
// beyond it are dropped with a line in the log.
void split_fsimmopt(DisplayBlock *d) {
  int32_t length = 0;
  char *text = text_option("FSIMMOPT", &length);
  if (!text) return;
  OptionBlock *ob = option_block();
  const char *local[kMaximumWords];
  const char **table = ob ? ob->fsimmopt_words : local;
  int32_t count = 0;
  bool dropped = false;
  for (char *c = text; *c;) {
    if (*c == '(' || *c == ')' || *c == ' ') {
      *c++ = '\0';
      continue;
    }
    if (count == kMaximumWords) {
      dropped = true;
      break;
    }
    table[count++] = c;
    while (*c && *c != '(' && *c != ')' && *c != ' ') ++c;
  }
  if (ob) ob->fsimmopt_count = count;
  if (dropped) display_log("FSIMMOPT holds more than %d words; the rest are ignored.", uint64_t{kMaximumWords});
  DisplayWord **tail = &d->fsimmopt;
  for (int32_t k = 0; k < count; ++k) {
    auto *node = static_cast<DisplayWord *>(display_alloc(sizeof(DisplayWord)));
    if (!node) break;
    node->next = nullptr;
    node->word = const_cast<char *>(table[k]);
    *tail = node;
    tail = &node->next;
  }
}

}  // namespace

extern "C" {

int32_t vuinit(void) {
  DisplayBlock *d = display();
  if (!d) return 0;
  if (display_number_option("VYB") != 0) {
    int32_t rc = vustvyb();
    if (rc != 0) {
      display_log("Unable to get batch driver monitor executing");
      return rc;
    }
  }
  choose_devices(d);
  DriverFamily family;
  choose_family(d, family);
  if (family.emulator) vustmimico();
  if (int32_t rc = bind_family(family)) return rc;

  d->dbcstype = text_option("DBCSTYPE");
  d->dbcslang = text_option("DBCSLANG");
  d->fsdbtype = text_option("FSDBTYPE");
  d->fsimm = text_option("FSIMM");
  split_fsimmopt(d);
  if (display_number_option("DBCS") == 0) d->dbcstype = display_copy("none", 4);
  return vurrqst_init();
}

int32_t vuterm(void) {
  DisplayBlock *d = display();
  vutmmimico();
  vutmvyb();
  if (!d) return 0;
  if (d->end) d->end();
  if (d->reply_kind == kReplyNoEcho) {
    terminal_echo(true);
    d->reply_kind = 0;
  }
  // Everything the block points to came from the display layer's storage.
  display_release_all();
  d->devices = nullptr;
  d->device_count = 0;
  d->device = nullptr;
  d->xt_argv = nullptr;
  d->xt_argc = 0;
  d->display = d->dbcslang = d->dbcstype = d->fsdbtype = d->fsimm = nullptr;
  d->fsimmopt = nullptr;
  d->choice_prompt = d->retry_prompt = nullptr;
  if (GCB *g = v_global_gcb_anchor) g->display_block = nullptr;
  return 0;
}

}  // extern "C"
