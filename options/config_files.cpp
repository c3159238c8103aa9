// Configuration files: a file of option text is read whole into one block,
// once per process whatever name reaches it (files are told apart by device
// and inode), and its name kept in the list of files read; the CONFIG
// option reads the file it names where it stands. Shell quoting of words
// for the quoted command line lives here too.
#include "config_files.h"
#include "option_origin.h"

#include <cstring>

#include "host_access.h"
#include "kernelhelp_trust.h"
#include "options_message_vector.h"
#include "option_engine.h"
#include "output_state.h"
#include "text_parts.h"

using namespace zyn::options;

namespace {

ConfigFileNode *g_files;

const char *error_text(int32_t code) {
  if (code == -1) return "Unknown error";
  if (code == kHxNameTooLong) return strerror(ENAMETOOLONG);
  return strerror(code);
}

// A NUL-terminated copy of a path for the host calls; the copy's size is
// length + 1.
char *path_copy(const char *path, int32_t length) {
  char *copy = context_copy(nullptr, path, length);
  if (!copy) {
    log_plain("Out of memory.");
    crash_no_traceback();
  }
  return copy;
}

[[noreturn]] void status_failure(const char *path, int32_t length, int32_t code) {
  log_task("%1zCannot obtain status of \"%*s\": %s", static_cast<uint64_t>(length), word(path), word(error_text(code)));
  end_process(kExitBadOption);
}

HostFileIdentity identity_of(const char *path, int32_t length) {
  char *copy = path_copy(path, length);
  HostFileIdentity id{};
  errno = 0;
  int32_t rc = disk_unique(copy, length, &id);
  int e = errno ? errno : -1;
  context_free(nullptr, copy, static_cast<size_t>(length) + 1);
  if (rc != 0) status_failure(path, length, e);
  return id;
}

bool listed(const HostFileIdentity &id) {
  for (ConfigFileNode *n = g_files; n; n = n->next)
    if (n->device == id.device && n->inode == id.inode) return true;
  return false;
}

bool shell_special(unsigned char c) {
  // The shell's metacharacters, quotes, expansions and pattern characters;
  // '~', '#' and '=' matter only at a word's start, but escaping them
  // anywhere keeps the word unchanged.
  return strchr("\t\n \"&'()*;<>?[\\|$`!~{}#^", c) != nullptr && c != '\0';
}

}  // namespace

namespace zyn::options {

ConfigFileNode *config_files() { return g_files; }

void free_config_files() {
  while (ConfigFileNode *n = g_files) {
    g_files = n->next;
    context_free(nullptr, n->name, static_cast<size_t>(n->name_length) + 1);
    context_free(nullptr, n, sizeof *n);
  }
}

void log_task(const char *format, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  void **slots = vector_slots();
  if (slots && slots[kMvRebLog])
    reinterpret_cast<vy_reb_log_fn>(slots[kMvRebLog])(current_reb(), format, a, b, c, d);
}

void log_plain(const char *format, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  void **slots = vector_slots();
  if (slots && slots[kMvLog]) reinterpret_cast<vy_log_fn>(slots[kMvLog])(format, a, b, c, d);
}

void crash_no_traceback() {
  const VyHostServices *h = host_services();
  if (h && h->crash_no_traceback) h->crash_no_traceback();
  vy_crash_path();
}

}  // namespace zyn::options

extern "C" {

int32_t config_not_been_read(const char *path, int32_t path_length) {
  return listed(identity_of(path, path_length)) ? 0 : 1;
}

void add_file_tolist(const char *path, int32_t path_length) {
  auto *node = static_cast<ConfigFileNode *>(context_alloc(nullptr, sizeof(ConfigFileNode)));
  char *name = node ? context_copy(nullptr, path, path_length) : nullptr;
  if (!node || !name) {
    log_plain("Out of memory.");
    crash_no_traceback();
  }
  HostFileIdentity id = identity_of(path, path_length);
  node->device = id.device;
  node->inode = id.inode;
  node->name = name;
  node->name_length = path_length;
  ConfigFileNode **tail = &g_files;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
}

int32_t read_config(const char *path, int32_t path_length, char **text, int32_t *text_length) {
  *text = nullptr;
  *text_length = 0;
  const VyHostServices *h = host_services();
  char *copy = path_copy(path, path_length);
  // Only a regular file is read: a FIFO or a device would hold the open or
  // the read for ever. A directory gets its own message below.
  if (disk_is_file(copy, path_length) == kHxNotRegular && disk_is_dir(copy, path_length) != 0) {
    log_task("%1zCannot open \"%*s\": %s", static_cast<uint64_t>(path_length), word(path), word("not a regular file"));
    end_process(kExitBadOption);
  }
  // Options decide what the process runs (PATH, MSG, CONFIG): a file that
  // anyone but the caller and root could have put there or changed is
  // skipped. Nobody else can change what passed before the open below.
  if (zyn::kernelhelp::PathWalk walk; zyn::kernelhelp::trusted_file(copy, &walk) == 0) {
    log_task("%2zConfiguration file \"%*s\" skipped: %s.", static_cast<uint64_t>(path_length), word(path),
             word(zyn::kernelhelp::untrusted_reason(walk)));
    context_free(nullptr, copy, static_cast<size_t>(path_length) + 1);
    return -1;
  }
  HostFileHandle *file = nullptr;
  int32_t rc = h && h->disk_open ? h->disk_open(&file, copy, path_length, kHxModeInput, nullptr) : ENOSYS;
  if (rc != 0) {
    log_task("%1zCannot open \"%*s\": %s", static_cast<uint64_t>(path_length), word(path), word(error_text(rc)));
    end_process(kExitBadOption);
  }
  if (disk_is_dir(copy, path_length) == 0) {
    log_task("%1zConfig file \"%*s\" is a directory.\n", static_cast<uint64_t>(path_length), word(path));
    end_process(kExitBadOption);
  }
  context_free(nullptr, copy, static_cast<size_t>(path_length) + 1);
  if (!config_not_been_read(path, path_length)) {
    h->disk_close(file);
    return -1;
  }
  add_file_tolist(path, path_length);
  int64_t size = 0;
  if (h->disk_fsize(file, &size) != 0) status_failure(path, path_length, errno ? errno : -1);
  if (size < 0 || size >= INT32_MAX) {
    log_task("%1z\"%*.*s\" is too large", static_cast<uint64_t>(path_length), static_cast<uint64_t>(path_length),
             word(path));
    end_process(kExitBadOption);
  }
  char *block = static_cast<char *>(context_alloc(nullptr, static_cast<size_t>(size) + 1));
  if (!block) out_of_storage();
  int64_t got = 0;
  while (got < size) {
    int64_t n = 0;
    rc = h->disk_read(file, block + got, size - got, &n);
    if (rc == kHxEndOfFile) break;
    if (rc != 0 && rc != kHxShortRead) {
      log_task("%1zCannot read \"%*s\": %s", static_cast<uint64_t>(path_length), word(path), word(error_text(rc)));
      end_process(kExitBadOption);
    }
    got += n;
  }
  h->disk_close(file);
  if (got < size) {
    // The file shrank while it was read: the block is made to fit the text.
    char *fit = context_copy(nullptr, block, static_cast<int32_t>(got));
    context_free(nullptr, block, static_cast<size_t>(size) + 1);
    if (!fit) out_of_storage();
    block = fit;
  }
  *text = block;
  *text_length = static_cast<int32_t>(got);
  return 0;
}

int32_t hyr_config_notify(WYR_CALLBACK *record) {
  const char *value = record->value.text;
  int32_t length = value ? record->value_length : 0;
  if (length <= 0 || value[0] == '(') return 0;
  char *expanded = nullptr;
  int32_t expanded_length = 0;
  if (expand_path(value, length, &expanded, &expanded_length, record->context) != 0) return RC_OPTION_INVALID;
  char *path = path_copy(expanded, expanded_length);
  expand_path_free(expanded, expanded_length, record->context);
  int32_t n = expanded_length;
  if (listed(identity_of(path, n))) {
    context_free(nullptr, path, static_cast<size_t>(n) + 1);
    return 0;
  }
  char *text = nullptr;
  int32_t text_length = 0;
  if (read_config(path, n, &text, &text_length) == 0) {
    char *copy = context_copy(record->context, text, text_length);
    if (!copy) {
      log_plain("Out of memory.");
      crash_no_traceback();
    }
    {
      const FileOrigin origin(path, n);
      vyr_parse_string(copy, text_length, kSourceConfigFile, record->context);
    }
    context_free(record->context, copy, static_cast<size_t>(text_length) + 1);
    context_free(nullptr, text, static_cast<size_t>(text_length) + 1);
    collect_path();
  }
  context_free(nullptr, path, static_cast<size_t>(n) + 1);
  return 0;
}

int32_t quote(const char *text, int32_t length, int32_t *consumed, char *output, int32_t room, int32_t *produced) {
  int32_t in = 0, out = 0;
  auto done = [&](int32_t result) {
    if (consumed) *consumed = in;
    if (produced) *produced = out;
    return result;
  };
  if (room <= 0 || !output) return done(-1);
  if (length <= 0) {
    if (room <= 2) return done(-1);
    output[out++] = '\'';
    output[out++] = '\'';
    return done(0);
  }
  for (; in < length; ++in) {
    const unsigned char c = static_cast<unsigned char>(text[in]);
    const int32_t need = shell_special(c) ? 2 : 1;
    if (out + need >= room) return done(-1);
    if (need == 2) output[out++] = '\\';
    output[out++] = static_cast<char>(c);
  }
  return done(0);
}

int32_t quotev(int32_t count, char **words, char *output, int32_t room, int32_t *produced) {
  int32_t out = 0;
  int32_t result = 0;
  for (int32_t k = 0; k < count; ++k) {
    if (k > 0) {
      if (out + 1 >= room) {
        result = -1;
        break;
      }
      output[out++] = ' ';
    }
    const char *w = words[k] ? words[k] : "";
    int32_t got = 0;
    if (quote(w, static_cast<int32_t>(strlen(w)), nullptr, output + out, room - out, &got) != 0) {
      out += got;
      result = -1;
      break;
    }
    out += got;
  }
  if (produced) *produced = out;
  return result;
}

int32_t hyrStripQuotes(const char **text, int32_t *length) {
  int32_t count = 0;
  while (*length > 1 && ((*text)[0] == '"' || (*text)[0] == '\'')) {
    ++*text;
    --*length;
    ++count;
  }
  if (count != 0 && count <= *length) *length -= count;
  return count;
}

}  // extern "C"
