// The verbose listing of every option value: name and value per line, list
// values item by item, passwords masked, through the pager when standard
// output is a terminal.
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "config_files.h"
#include "host_access.h"
#include "option_engine.h"
#include "output_state.h"

using namespace zyn::options;

namespace {

// Prints the options when VERBOSE is on. hyr_verbose opens the pager or standard output, walks the
// stored values and then the pass-through options, and closes the output the same way it was
// opened. Listing::value splits lists into items and Listing::put lays out one line in a shared
// work area and writes it. Password values, apart from switches, are exchanged for the mask before
// they reach either of them.
constexpr int32_t kListingWorkArea = 8097;
constexpr int32_t kLineMax = 8096;
constexpr int32_t kNameColumn = 16;
constexpr const char *kMask = "xxxxxxxx";

// Allocated by the first listing and kept for later ones, so the text in them lasts only until the
// next line is built.
char *g_areas[2];

struct Listing {
  HostFileHandle *out = nullptr;
  bool pager = false;
  char *line = nullptr;

  // The pager flag chooses the service, so it must agree with the way `out` was opened.
  void write_bytes(const char *text, int32_t length) {
    const VyHostServices *h = host_services();
    int64_t count = 0;
    if (pager)
      h->pipe_write(out, text, length, &count);
    else
      h->disk_write(out, text, length, &count);
  }
  // One line: the name (or blanks), padded to the value column, and the text.
  void put(const char *name, int32_t name_length, const char *text, int32_t length) {
    int32_t o = 0;
    auto add = [&](const char *p, int32_t n) {
      if (n <= 0) return;
      // Text beyond the work area is cut rather than carried over to another line.
      if (o + n > kLineMax) n = kLineMax - o;
      memcpy(line + o, p, static_cast<size_t>(n));
      o += n;
    };
    // A name of 16 or more bytes would leave no gap before the value, so it gets a line of its own
    // and the value starts below, after 16 blanks. VERBOSE, with 7, is followed by 9 blanks
    // instead.
    if (name && name_length >= kNameColumn) {
      add(name, name_length);
      add("\n", 1);
      add("                ", kNameColumn);
    } else {
      add(name, name ? name_length : 0);
      for (int32_t k = name ? name_length : 0; k < kNameColumn; ++k) add(" ", 1);
    }
    add(text, length);
    // A full line gives up its last byte for the newline, which keeps the total at 8096.
    if (o >= kLineMax) o = kLineMax - 1;
    line[o++] = '\n';
    write_bytes(line, o);
  }
  // A value: one line, or for a list and for SET one line per item.
  void value(const char *name, int32_t name_length, const char *text, int32_t length, bool is_set) {
    const char *first = name;
    int32_t first_length = name_length;
    // The name stands beside the first item only; clearing it makes put indent the later items
    // with blanks.
    auto item = [&](const char *p, int32_t n) {
      put(first, first_length, p, n);
      first = nullptr;
      first_length = 0;
    };
    // Each bracketed group becomes an item with its brackets, and whatever lies between groups is
    // skipped: "[A 1] [B 2]" gives two lines. A group without its closing bracket runs to the end
    // of the text.
    if (is_set && length > 0 && text[0] == '[') {
      for (int32_t i = 0; i < length;) {
        if (text[i] != '[') {
          ++i;
          continue;
        }
        int32_t j = i;
        while (j < length && text[j] != ']') ++j;
        item(text + i, (j < length ? j + 1 : j) - i);
        i = j + 1;
      }
      return;
    }
    // "()" itself is not split but printed as it stands.
    if (length > 0 && text[0] == '(' && !(length == 2 && text[1] == ')')) {
      for (int32_t i = 1; i < length;) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
          ++i;
          continue;
        }
        if (c == ')') break;
        int32_t j = i + 1;
        // A quoted item keeps its quotes and may hold blanks or ")": (a "b c" d) gives a, "b c"
        // and d. Without a closing quote it runs to the end.
        if (c == '"' || c == '\'') {
          while (j < length && text[j] != c) ++j;
          if (j < length) ++j;
        } else {
          while (j < length && text[j] != ' ' && text[j] != ')') ++j;
        }
        item(text + i, j - i);
        i = j;
      }
      if (first) put(name, name_length, "", 0);  // an empty list
      return;
    }
    put(name, name_length, text, length);
  }
};


}  // namespace

extern "C" {

int32_t hyr_verbose(void) {
  double verbose = 0;
  if (wyrnget("VERBOSE", 7, 0, 0, 0, &verbose, nullptr) != 0 || verbose == 0) return 0;
  const VyHostServices *h = host_services();
  OptionSubBlock *sb = sub_block();
  if (!h || !sb) return 0;
  for (char *&area : g_areas) {
    if (!area) area = static_cast<char *>(context_alloc(nullptr, kListingWorkArea));
    if (!area) out_of_storage();
  }
  Listing l;
  l.line = g_areas[0];
  if (isatty(1)) {
    // An empty PAGER counts as unset.
    const char *pager = getenv("PAGER");
    if (!pager || !*pager) pager = "more";
    if (!h->pipe_open || h->pipe_open(&l.out, pager, static_cast<int32_t>(strlen(pager)), kHxModeOutput) != 0) {
      log_plain("Pipe open failed.");
      crash_no_traceback();
    }
    l.pager = true;
  } else {
    uint32_t lock = 0;
    if (!h->disk_open || h->disk_open(&l.out, "", 0, kHxModeStandard | kHxModeOutput, &lock) != 0) {
      log_plain("STDOUT open failed.");
      crash_no_traceback();
    }
  }
  // Two lines of 22 bytes each; the second heading starts at column 16, in step with kNameColumn.
  l.write_bytes("Option          Value\n======          =====\n", 44);

  char digits[24];
  for (OptionValueNode *n = sb->value_head; n; n = n->next) {
    // The low 24 bits of the key select the row; the tag tested further down is a separate part of
    // it.
    const OptionRow *row = row_of(n->key & 0xFFFFFF);
    if (!row || (row->flags & OPTF_UNLISTED)) continue;
    const bool secret = row->flags & OPTF_PASSWORD;
    switch (row->flags & OPTF_TYPE) {
      case OPTF_CHAR: {
        // For character options the value word holds the address of the text, for the other types
        // the number itself.
        const char *text = reinterpret_cast<const char *>(n->value);
        int32_t length = text ? n->text_length : 0;
        if (secret) {
          l.put(row->name, row->name_length, kMask, 8);
          break;
        }
        // Only the SET of the host group is split at brackets; an option of that name under
        // another tag is listed like ordinary text.
        const bool is_set = row->name_length == 3 && !memcmp(row->name, "SET", 3) && (n->key & kTagMask) == kTagHost;
        l.value(row->name, row->name_length, text ? text : "", length, is_set);
        break;
      }
      case OPTF_INT:
      case OPTF_LONG:
        // signed_decimal fills `digits` and answers the length while the arguments are evaluated,
        // so the text is ready before put starts. For a secret number it is not called at all.
        l.put(row->name, row->name_length, secret ? kMask : digits, secret ? 8 : signed_decimal(n->value, digits));
        break;
      case OPTF_BOOL:
        l.put(row->name, row->name_length, n->value ? "ON" : "OFF", n->value ? 2 : 3);
        break;
      default:
        break;
    }
  }
  l.write_bytes("\n", 1);
  for (PassThroughNode *p = sb->pass_through_head; p; p = p->next) {
    if (p->row_flags & OPTF_PASSWORD)
      l.put(p->name, p->name_length, kMask, 8);
    else
      l.value(p->name, p->name_length, p->value ? p->value : "", p->value ? p->value_length : 0, false);
  }
  if (l.pager)
    h->pipe_close(l.out);
  else
    h->disk_close(l.out);
  return 0;
}

}  // extern "C"
