// The start-up configuration: every option source read in its order of
// precedence into the one option store — the engine's defaults, the
// installation root, the default DBCSTYPE, the host defaults, configuration
// files, ZYNV9_OPTIONS, the command line and the restricted option files —
// with the PATH values merged at the end, the first bare word made the
// program to run, a default AUTOEXEC and the completed log names.
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "config_files.h"
#include "host_access.h"
#include "kernelhelp_trust.h"
#include "neighbours.h"
#include "option_engine.h"
#include "output_state.h"
#include "startup_config.h"
#include "option_origin.h"
#include "text_parts.h"
#include "util_services.h"

using namespace zyn::options;

namespace {

constexpr int32_t kQuotedRoom = 2000;       // the quoted command line
constexpr int32_t kCommandTextRoom = 2048;  // the command-line text parsed
constexpr int32_t kCommandTextMax = 2000;
constexpr int32_t kOptionsMax = 1023;       // ZYNV9_OPTIONS
constexpr int32_t kConfigMax = 1999;        // ZYNV9_CONFIG
constexpr int32_t kCfgPathMax = 1023;       // ZYNCFGPATH
constexpr int32_t kPathArea = 1024;
constexpr const char *kConfigMask = "xxxxxxxx";

const char *const kHostDefaults[] = {"-NOWMDEBUG -DMSEXP",     "-NO$RUNTIMESTAT -NOOVP",
                                     "-AWSMENUMERGE -SYNCHIO", "-FILELOCKS fail",
                                     "-EMAILSYS smtp",         "-UNIVERSALPRINT",
                                     "-SETJMP -MVARSIZE 32K -MSYMTABMAX 4M", "-MAXMEMQUERY 6M"};
const char *const kConfigPath[] = {"!ZYNROOT/zynv9.cfg", "~/.zynv9.cfg", "~/zynv9.cfg", "./zynv9.cfg"};
const char *const kAutoexecPath[] = {"./autoexec.zyn", "~/autoexec.zyn", "!ZYNROOT/autoexec.zyn"};

bool caseless(const char *a, const char *b, size_t n) { return same_caseless(a, b, static_cast<int32_t>(n)); }
bool word_is(const char *w, const char *literal) {
  size_t n = strlen(literal);
  return w && strlen(w) == n && caseless(w, literal, n);
}
bool blank(char c) { return c == ' ' || c == '\t'; }

// root_config_replaced_by(): set once by the start-up.
char g_replaced_by[kConfigMax + 64];
bool g_replaced = false;
void replaced_by(const char *what, const char *value, int32_t length, bool missing) {
  const int32_t n = length < kConfigMax ? length : kConfigMax;
  snprintf(g_replaced_by, sizeof g_replaced_by, "%s%.*s%s", what, static_cast<int>(n), value ? value : "",
           !value ? " turned the configuration files off"
                  : missing ? " (which does not exist) took its place" : " took its place");
  g_replaced = true;
}

void parse(const char *text, int32_t length, uint32_t source) {
  vyr_parse_string(text, length, source, current_reb());
}
void parse(const char *text, uint32_t source) { parse(text, static_cast<int32_t>(strlen(text)), source); }

// Reads a file and processes its text with the value source given: the
// file must exist (a missing one ends the process).
void read_and_process(const char *path, int32_t length, uint32_t source) {
  char *text = nullptr;
  int32_t text_length = 0;
  if (read_config(path, length, &text, &text_length) != 0) return;
  const FileOrigin origin(path, length);
  process_options("config", text, text_length, source);
}

// Expands a name with the running task's context (none: the supervisor's
// pool) and reads the file when `test` is off or it exists; an expansion
// failure skips it. Answers whether a file was read.
bool expand_and_read(const char *name, int32_t length, uint32_t source, bool test, void *task) {
  char *path = nullptr;
  int32_t path_length = 0;
  if (expand_path(name, length, &path, &path_length, task) != 0) {
    if (!test) read_and_process(name, length, source);  // reported as it stands
    return !test;
  }
  bool read = false;
  if (!test || disk_access(path, path_length, kHxAccessExists) == 0) {
    read_and_process(path, path_length, source);
    read = true;
  }
  expand_path_free(path, path_length, task);
  return read;
}

// Whether a start-up program found may be the default AUTOEXEC: one that
// anyone but the caller and root could have put there or changed is
// skipped with a warning, and the next candidate is looked for.
bool trusted_program(const char *path, int32_t length) {
  const std::string name(path, static_cast<size_t>(length));
  zyn::kernelhelp::PathWalk walk;
  if (zyn::kernelhelp::trusted_file(name.c_str(), &walk) != 0) return true;
  log_task("%2zStart-up program \"%s\" skipped: %s.", word(name.c_str()),
           word(zyn::kernelhelp::untrusted_reason(walk)));
  return false;
}

// The option a command-line word names, when its value is a secret.
bool password_word(const char *w, int32_t *value_at) {
  *value_at = -1;
  if (!w || (w[0] != '-' && w[0] != '\x01')) return false;
  const char *name = w + 1;
  if (*name == '$') ++name;
  int32_t n = 0;
  while (name[n] && name[n] != '=') ++n;
  if (n == 0 || n > 255) return false;
  char upper[256];
  memcpy(upper, name, static_cast<size_t>(n));
  upcase(upper, n);
  uint32_t tag = 0;
  int32_t index = vyr_get_option_index(upper, n, &tag);
  if (index < 0) return false;
  const OptionRow *row = row_of(tag | static_cast<uint32_t>(index));
  if (!row || !(row->flags & OPTF_PASSWORD)) return false;
  if (name[n] == '=') *value_at = static_cast<int32_t>(name + n + 1 - w);
  return true;
}

}  // namespace

namespace zyn::options {

const char *root_config_replaced_by() { return g_replaced ? g_replaced_by : nullptr; }

const char *builtin_install_root() {
  const VyHostServices *h = host_services();
  const char *text = h && h->install_root ? h->install_root() : nullptr;
  if (!text || !*text) return "/usr/local/zynv9";
  return text + 1;
}

std::vector<const char *> masked_words(int32_t count, char **words, std::vector<std::string> &store) {
  std::vector<const char *> out;
  store.clear();
  store.reserve(static_cast<size_t>(count));
  bool mask_next = false;
  for (int32_t k = 0; k < count; ++k) {
    const char *w = words[k] ? words[k] : "";
    int32_t value_at = -1;
    if (mask_next) {
      mask_next = false;
      if (w[0] != '=') {
        out.push_back(kConfigMask);
        continue;
      }
      if (w[1] == '\0') {  // "-NAME = value"
        out.push_back(w);
        mask_next = true;
        continue;
      }
      store.push_back(std::string("=") + kConfigMask);
      out.push_back(store.back().c_str());
      continue;
    }
    if (password_word(w, &value_at)) {
      if (value_at >= 0) {
        store.push_back(std::string(w, static_cast<size_t>(value_at)) + kConfigMask);
        out.push_back(store.back().c_str());
      } else {
        out.push_back(w);
        mask_next = true;
      }
      continue;
    }
    out.push_back(w);
  }
  return out;
}

int32_t quote_command_line(int32_t count, char **words, char *out, int32_t room, int32_t *length) {
  std::vector<std::string> store;
  std::vector<const char *> masked = masked_words(count, words, store);
  return quotev(count, const_cast<char **>(masked.data()), out, room, length);
}

int32_t option_word(const char *w, char *out, int32_t room) {
  const int32_t n = static_cast<int32_t>(strlen(w));
  const bool in_doubles = n >= 2 && w[0] == '"' && w[n - 1] == '"';
  char enclose = 0;
  if (n >= 2 && !in_doubles) {
    for (int32_t i = 0; i < n && !enclose; ++i) {
      if (w[i] == '"') enclose = '\'';
      if (w[i] == '\'') enclose = '"';
    }
    if (!enclose) {
      for (int32_t i = 0; i < n; ++i)
        if (w[i] == ' ' || w[i] == '=' || w[i] == ';') enclose = '"';
    }
  }
  int32_t o = 0;
  auto put = [&](char c) {
    if (o < room) out[o] = c;
    ++o;
  };
  if (enclose) put(enclose);
  for (int32_t i = 0; i < n; ++i) {
    // The enclosing mark inside the word is doubled, so that a word holding
    // both kinds stays one quoted string whose value is the word.
    if (enclose && w[i] == enclose) put(enclose);
    put(w[i]);
  }
  if (enclose) put(enclose);
  return o;
}

}  // namespace zyn::options

extern "C" {

int32_t hyrcfg(int32_t count, char **words) {
  OptionBlock *ob = option_block();
  if (!ob || count < 0) return 0;
  void *task = current_reb();
  if (count > 0 && !words) count = 0;

  // 1. The quoted command line, passwords masked.
  {
    char area[kQuotedRoom];
    int32_t produced = 0;
    if (quote_command_line(count, words, area, kQuotedRoom, &produced) != 0) {
      log_plain("Command line too long.");
      crash_no_traceback();
    }
    char *copy = context_copy(nullptr, area, produced);
    if (!copy) out_of_storage();
    GCB *gcb = v_global_gcb_anchor;
    if (gcb && gcb->vz_gcb) {
      gcb->vz_gcb->host_info.command_line = copy;
      gcb->vz_gcb->host_info.command_line_length = produced;
    }
  }

  // 2. The argument copy.
  const size_t copy_bytes = sizeof(char *) * (static_cast<size_t>(count) + 1);
  auto **argv = static_cast<char **>(context_alloc(nullptr, copy_bytes));
  if (!argv) out_of_storage();
  for (int32_t k = 0; k < count; ++k) argv[k] = words[k];

  // 3. The host table and its routines.
  ob->host_count = kHostRows;
  auto **callbacks = static_cast<OptionCallbackBlock **>(context_alloc(nullptr, sizeof(void *) * kHostRows));
  const OptionCallbackRow *rows = neighbours().host_callback_rows;
  if (!callbacks || (rows && !build_callback_blocks(callbacks, kHostRows, rows, kHostCallbackRows)))
    out_of_storage();
  ob->host_callbacks = callbacks;
  vyrinit(box_opt_table, kHostRows, box_f2vtable, kHostMapSize);
  free_path_collection();

  g_replaced = false;

  // 4. The installation root: the built-in one, then the last "-set zynroot"
  // of ZYNV9_OPTIONS, then that of the command line.
  const char *builtin = builtin_install_root();
  char root[kPathArea + 1];
  int32_t root_length = static_cast<int32_t>(strnlen(builtin, kPathArea));
  memcpy(root, builtin, static_cast<size_t>(root_length));
  bool env_names_config = false;
  {
    char env[kOptionsMax + 1];
    int32_t n = 0;
    if (wzosvar("ZYNV9_OPTIONS", 13, env, kOptionsMax, &n) == 0) {
      for (int32_t p = 0; p < n - 8; ++p) {
        if (caseless(env + p, "-config", 7)) env_names_config = true;
        if (caseless(env + p, "-set", 4) && blank(env[p + 4])) {
          int32_t q = p + 4;
          while (q < n && blank(env[q])) ++q;
          if (q + 7 < n && caseless(env + q, "zynroot", 7) && blank(env[q + 7])) {
            q += 7;
            while (q < n && blank(env[q])) ++q;
            int32_t e = q;
            while (e < n && !blank(env[e])) ++e;
            if (e > q) {
              root_length = e - q;
              memcpy(root, env + q, static_cast<size_t>(root_length));
            }
          }
        }
      }
    }
  }
  for (int32_t i = 0; i + 2 < count; ++i) {
    if (argv[i] && argv[i + 1] && argv[i + 2] && word_is(argv[i], "-set") && word_is(argv[i + 1], "zynroot")) {
      size_t n = strnlen(argv[i + 2], kPathArea + 1);
      if (n <= kPathArea) {
        root_length = static_cast<int32_t>(n);
        memcpy(root, argv[i + 2], n);
      }
    }
  }
  root[root_length] = '\0';

  // 5. ZYNROOT into the environment through SET.
  {
    char text[kPathArea + 32];
    char quoted[2 * kPathArea + 4];
    int32_t q = option_word(root, quoted, static_cast<int32_t>(sizeof quoted));
    if (q < static_cast<int32_t>(sizeof quoted)) {
      int32_t n = 0;
      memcpy(text, "-SET ZYNROOT ", 13);
      n = 13;
      if (n + q <= static_cast<int32_t>(sizeof text)) {
        memcpy(text + n, quoted, static_cast<size_t>(q));
        parse(text, n + q, kSourceDefaults);
      }
    }
  }

  // 6. Object-server mode.
  objectServermode = 0;
  for (int32_t k = 0; k < count; ++k)
    if (word_is(argv[k], "-objectserver")) objectServermode = 1;

  // 7. The default DBCSTYPE.
  {
    char text[64];
    int32_t n = static_cast<int32_t>(sizeof text) - 12;
    memcpy(text, "-DBCSTYPE ", 10);
    if (hyr_get_dbcstype_default(text + 10, &n) == 0 && n > 0 && n <= static_cast<int32_t>(sizeof text) - 12)
      parse(text, 10 + n, kSourceDefaults);
  }

  // 8. The host defaults.
  for (const char *text : kHostDefaults) parse(text, kSourceDefaults);

  // 9. Configuration switches.
  bool config_on = true;
  for (int32_t k = 1; k < count; ++k) {
    const char *w = argv[k];
    if (!w) continue;
    if (!strcmp(w, "-no$local_config") || !strcmp(w, "-NO$LOCAL_CONFIG") || !strcmp(w, "-nolocal_config") ||
        !strcmp(w, "-NOLOCAL_CONFIG") || !strncmp(w, "-noconfig", 9) || !strncmp(w, "-NOCONFIG", 9)) {
      argv[k] = nullptr;
      config_on = false;
      replaced_by(w, nullptr, 0, false);
    }
  }

  // 10. -CONFIG files of the command line, in order.
  bool command_line_config = false;
  for (int32_t k = 1; k + 1 < count; ++k) {
    if (!argv[k] || !word_is(argv[k], "-config") || !argv[k + 1]) continue;
    const char *file = argv[k + 1];
    argv[k] = argv[k + 1] = nullptr;
    command_line_config = true;
    if (config_on) {
      replaced_by("-CONFIG ", file, static_cast<int32_t>(strlen(file)), false);
      expand_and_read(file, static_cast<int32_t>(strlen(file)), kSourceConfigFile, false, task);
    }
    ++k;
  }
  // A -CONFIG that is the last word names no file: it is ignored.
  if (count > 1 && argv[count - 1] && word_is(argv[count - 1], "-config")) argv[count - 1] = nullptr;

  // 11. The other configuration files.
  if (!(command_line_config && config_on) && !(config_on && env_names_config)) {
    char value[kConfigMax + 1];
    int32_t n = 0;
    if (wzosvar("ZYNV9_CONFIG", 12, value, kConfigMax, &n) == 0 && n > 0) {
      // A missing file is skipped without a word here; it is named when the
      // paths it would have set are found missing.
      const bool read = expand_and_read(value, n, kSourceConfigFile, true, task);
      if (config_on) {
        replaced_by("ZYNV9_CONFIG=", value, n, !read);
        goto after_files;
      }
    }
    {
      bool cfgpath_read = false;
      char list[kCfgPathMax + 1];
      int32_t m = 0;
      if (wzosvar("ZYNCFGPATH", 10, list, kCfgPathMax, &m) == 0 && m > 0) {
        for (int32_t s = 0; s < m;) {
          int32_t e = s;
          while (e < m && list[e] != ',') ++e;
          if (e > s && expand_and_read(list + s, e - s, kSourceConfigFile, true, task)) cfgpath_read = true;
          s = e + 1;
        }
        if (cfgpath_read) replaced_by("ZYNCFGPATH=", list, m, false);
      }
      for (size_t k = cfgpath_read ? 1 : 0; k < sizeof kConfigPath / sizeof kConfigPath[0]; ++k) {
        if (!config_on && k != 1) continue;
        expand_and_read(kConfigPath[k], static_cast<int32_t>(strlen(kConfigPath[k])), kSourceConfigFile, true,
                        task);
      }
    }
  }
after_files:

  // 12. ZYNV9_OPTIONS: its -config files, then the rest of its text.
  {
    char env[kOptionsMax + 1];
    int32_t n = 0;
    int32_t rc = wzosvar("ZYNV9_OPTIONS", 13, env, kOptionsMax, &n);
    if (rc == WZ_TARGET_TOO_SMALL) {
      log_plain("$%s is too long.", word("ZYNV9_OPTIONS"));
    } else if (rc == 0) {
      for (int32_t p = 0; p < n - 8;) {
        if (!(caseless(env + p, "-config", 7) && blank(env[p + 7]))) {
          ++p;
          continue;
        }
        int32_t q = p + 7;
        while (q < n && blank(env[q])) ++q;
        int32_t e = q;
        while (e < n && !blank(env[e])) ++e;
        if (e == q) {
          ++p;
          continue;
        }
        if (config_on) {
          replaced_by("ZYNV9_OPTIONS's -config ", env + q, e - q, false);
          expand_and_read(env + q, e - q, kSourceEnvironment, false, task);
        }
        memmove(env + p, env + e, static_cast<size_t>(n - e));
        n -= e - p;
      }
      if (n > 0) {
        char *text = context_copy(nullptr, env, n);
        if (!text) out_of_storage();
        process_options("ZYNV9_OPTIONS", text, n, kSourceEnvironment);
      }
    }
  }

  // 13. CONFIG: the files read so far.
  if (ConfigFileNode *first = config_files()) {
    int64_t total = 4;
    int32_t files = 0;
    bool plain = true;
    for (ConfigFileNode *f = first; f; f = f->next) {
      total += f->name_length + 1;
      ++files;
      for (int32_t i = 0; i < f->name_length; ++i)
        if (blank(f->name[i]) || f->name[i] == '=' || f->name[i] == ';' || f->name[i] == '"' || f->name[i] == '\'')
          plain = false;
    }
    // A single name that the option syntax would take apart is given in the
    // list form, which the CONFIG routine leaves alone too.
    const bool list = files > 1 || !plain;
    char *text = static_cast<char *>(context_alloc(nullptr, static_cast<size_t>(total) + 1));
    if (!text) out_of_storage();
    int32_t o = 0;
    if (list) {
      memcpy(text, "( ", 2);
      o = 2;
    }
    for (ConfigFileNode *f = first; f; f = f->next) {
      memcpy(text + o, f->name, static_cast<size_t>(f->name_length));
      o += f->name_length;
      text[o++] = ' ';
    }
    if (list) text[o++] = ')';
    wyrcset("CONFIG", 6, 0, 0, 0, text, o, task);
    context_free(nullptr, text, static_cast<size_t>(total) + 1);
  }

  // 14 and 15. The command-line text, the first bare word as SYSIN.
  {
    int32_t first = 1;
    if (count >= 2 && argv[1] && argv[1][0] != '\0' && argv[1][0] != '-' && argv[1][0] != '\x01' &&
        !objectServermode) {
      argv[0] = const_cast<char *>("-SYSIN");
      first = 0;
    }
    char *text = static_cast<char *>(context_alloc(nullptr, kCommandTextRoom));
    if (!text) out_of_storage();
    int32_t o = 0;
    for (int32_t k = first; k < count; ++k) {
      if (!argv[k]) continue;
      int32_t n = option_word(argv[k], text + o, kCommandTextRoom - o);
      if (o + n + 1 > kCommandTextMax) {
        log_plain("Command line too long.");
        crash_no_traceback();
      }
      o += n;
      text[o++] = ' ';
    }
    char *parsed = context_copy(nullptr, text, o);
    context_free(nullptr, text, kCommandTextRoom);
    if (!parsed) out_of_storage();
    if (o > 0)
      process_options("command line", parsed, o, kSourceCommandLine);
    else
      context_free(nullptr, parsed, 1);
  }

  // 16. The restricted option files, under the built-in root.
  {
    char path[kPathArea];
    auto restricted = [&](const char *middle, const char *name, const char *suffix) {
      int n = snprintf(path, sizeof path, "%s%s%s%s", builtin, middle, name, suffix);
      if (n < 0 || n >= static_cast<int>(sizeof path)) return;  // no room: the file is skipped
      expand_and_read(path, n, kSourceRestricted, true, nullptr);
    };
    restricted("/misc/rstropts/rzynv9.cfg", "", "");
    std::vector<char> buffer(16384);
    struct group gr, *g = nullptr;
    if (getgrgid_r(getegid(), &gr, buffer.data(), buffer.size(), &g) == 0 && g && g->gr_name)
      restricted("/misc/rstropts/groups/", g->gr_name, "_rzynv9.cfg");
    struct passwd pw, *u = nullptr;
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &u) == 0 && u && u->pw_name)
      restricted("/misc/rstropts/users/", u->pw_name, "_rzynv9.cfg");
  }

  // 17. PATH from every source.
  convert_path();

  // 18. The default AUTOEXEC.
  if (!ob->no_autoexec) {
    char *value = nullptr;
    int32_t n = 0;
    int32_t rc = read_option("AUTOEXEC", task, &value, &n, WYR_NEED_VALUE);
    wyrfree(task, value);
    if (rc != 0 || n == 0) {
      for (const char *candidate : kAutoexecPath) {
        char *path = nullptr;
        int32_t path_length = 0;
        if (expand_path(candidate, static_cast<int32_t>(strlen(candidate)), &path, &path_length, task) != 0)
          continue;
        bool exists = disk_access(path, path_length, kHxAccessExists) == 0;
        if (exists && !trusted_program(path, path_length)) exists = false;
        if (exists) wyrcset("AUTOEXEC", 8, 0, 0, 0, path, path_length, task);
        expand_path_free(path, path_length, task);
        if (exists) break;
      }
    }
  }

  // 19. Log and listing names that name directories.
  host_nonpc_options();

  // 20. OPLIST: the command line as given, passwords masked.
  {
    double oplist = 0;
    if (wyrnget("OPLIST", 6, 0, 0, 0, &oplist, task) == 0 && oplist != 0) {
      std::vector<std::string> store;
      std::vector<const char *> shown = masked_words(count, words, store);
      std::string line;
      for (int32_t k = 0; k < count; ++k) {
        if (k) line += ' ';
        line += shown[static_cast<size_t>(k)];
      }
      log_plain("NOTE: ZYN command line: %s", word(line.c_str()));
    }
  }

  // 21. What lasted only for this step.
  free_config_files();
  context_free(nullptr, argv, copy_bytes);

  // 22. The session locale and encoding.
  wyrnel();
  return 0;
}

}  // extern "C"
