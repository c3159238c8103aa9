// Host option processing: one option source parsed with its PATH value set
// aside, the PATH values of all sources merged into one (the latest source's
// directories first), a path-list option read as expanded paths, log and
// listing names that name directories completed, bare words made the
// program to run, and the host options SET and ECHO.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "base_gcb.h"
#include "base_vagc.h"
#include "config_files.h"
#include "host_access.h"
#include "options_message_vector.h"
#include "neighbours.h"
#include "option_engine.h"
#include "startup_config.h"
#include "output_state.h"
#include "text_parts.h"
#include "util_services.h"

using namespace zyn::options;

// Parsing runs once per option source through process_options, which ends in collect_path, so each
// source's PATH text is lifted out of the option store into the option block's path arrays before
// the next source is parsed. Once the sources are in, convert_path joins those texts, writes the
// result back as the stored PATH and empties the arrays, while hyr_clear_path drops both the
// stored and the collected values. The functions taking a WYR_CALLBACK act on a single option's
// record, and hyr_store_set also rewrites the value in it. A nonzero objectServermode stops bare
// words from becoming SYSIN, and g_echo carries the ECHO state between calls.
int32_t objectServermode;

namespace {

// Bounds the SYSIN text, the option values and the split name parts in host_nonpc_options; a value
// of 1024 bytes or more is not completed.
constexpr int32_t kProcessingWorkArea = 1024;
constexpr int32_t kPathSources = 8;
// Goes to 0 when ECHO is cleared by its NO form and stays there, silencing later ECHO options,
// until resume_echo sets it again.
int32_t g_echo = 1;

// Packs the tag and the row index into one word, which collect_path takes apart again with
// kTagMask and kRowMask. An unknown name gives 0.
uint32_t id_of(const char *name) {
  uint32_t tag = 0;
  int32_t index = vyr_get_option_index(name, static_cast<int32_t>(strlen(name)), &tag);
  return index < 0 ? 0 : tag | static_cast<uint32_t>(index);
}

// A collected PATH value without the list form "( ... )" the PATH routine builds.
Part unlisted(const char *text, int32_t length) {
  // Two bytes go at each end, the parenthesis and its blank: "( /a /b )" has length 9 and yields
  // the 5 bytes "/a /b". The result points into the caller's text, so it lasts only as long as
  // that block.
  if (length >= 4 && text[0] == '(') return {text + 2, length - 4};
  return {text, length};
}

}  // namespace

namespace zyn::options {

// Keeps a private copy of the PATH now in the store and then clears the option. The code returned
// is that of the read, and with no value nothing is collected or cleared.
int32_t collect_path() {
  char *value = nullptr;
  int32_t length = 0;
  int32_t rc = read_option("PATH", nullptr, &value, &length);
  OptionBlock *ob = option_block();
  if (value && length > 0 && ob) {
    char *kept;
    int32_t kept_length = length;
    if (ob->path_count < kPathSources) {
      kept = context_copy(nullptr, value, length);
      if (!kept) out_of_storage();
      ob->path_texts[ob->path_count] = kept;
      ob->path_lengths[ob->path_count] = kept_length;
      ++ob->path_count;
    } else {
      // More sources than entries: the last entry takes the new value in
      // front of its own, so that no source's directories are lost and the
      // latest still comes first.
      const int32_t last = kPathSources - 1;
      // Both values lose their parentheses before joining, since convert_path strips only an outer
      // pair and an inner one would end up among the directories. With "/h" held and "/i"
      // arriving, the entry becomes "/i /h".
      Part now = unlisted(ob->path_texts[last], ob->path_lengths[last]);
      Part add = unlisted(value, length);
      kept = join(nullptr, &kept_length, {add, part(" "), now});
      if (!kept) out_of_storage();
      // The old text can go only now, because `now` points into it until the join has copied it.
      free_joined(nullptr, ob->path_texts[last], ob->path_lengths[last]);
      ob->path_texts[last] = kept;
      ob->path_lengths[last] = kept_length;
    }
    uint32_t id = id_of("PATH");
    // Clearing the stored value keeps this source's directories from being read again as part of
    // the next source's PATH.
    vyr_clear_option(id & kTagMask, static_cast<int32_t>(id & kRowMask));
  }
  wyrfree(nullptr, value);
  return rc;
}

void resume_echo() { g_echo = 1; }

// Resets the count along with the entries, so collecting can start afresh; without an option block
// there is nothing to do.
void free_path_collection() {
  OptionBlock *ob = option_block();
  if (!ob) return;
  for (int32_t k = 0; k < ob->path_count; ++k) {
    free_joined(nullptr, ob->path_texts[k], ob->path_lengths[k]);
    ob->path_texts[k] = nullptr;
    ob->path_lengths[k] = 0;
  }
  ob->path_count = 0;
}

}  // namespace zyn::options

extern "C" {

// Takes over `text`, which must be a block of length + 1 bytes: it is freed here whether or not
// the parse succeeds. The parser works on a separate copy. When it fails, its code is returned and
// no PATH is collected from this source.
int32_t process_options(const char *, char *text, int32_t length, uint32_t source) {
  char *copy = context_copy(nullptr, text, length);
  if (!copy) {
    log_plain("No memory");
    crash_no_traceback();
  }
  int32_t rc = vyr_parse_string(copy, length, source, current_reb());
  context_free(nullptr, copy, static_cast<size_t>(length) + 1);
  if (text) context_free(nullptr, text, static_cast<size_t>(length) + 1);
  if (rc != 0) return rc;
  return collect_path();
}

// Returns the text held by the option store, not a block for the caller to free, or null when
// there is no option block or no stored node. The collection is emptied on the way, so a further
// call merges only what was collected since.
char *convert_path(void) {
  OptionBlock *ob = option_block();
  if (!ob) return nullptr;
  const int32_t count = ob->path_count;
  char *merged = nullptr;
  int32_t merged_length = 0;
  if (count == 0) {
    char root[1024];
    int32_t root_length = 0;
    // ZYNROOT is examined only when no configuration files were given. The limit of 1023 leaves a
    // byte for the terminator written below.
    if (!config_files() && wzosvar("ZYNROOT", 7, root, 1023, &root_length) == 0 && root_length > 0) {
      root[root_length] = '\0';
      char file[1024 + 16];
      snprintf(file, sizeof file, "%s/zynv9.cfg", root);
      int32_t dir_error = disk_is_dir(root, root_length);
      // The configuration file is tested only once the directory has proved good, so at most one
      // of the two errors is set and the message names the part that failed.
      int32_t file_error = dir_error == 0 ? disk_access(file, -1, kHxAccessExists) : 0;
      if (dir_error != 0 || file_error != 0) {
        int32_t error = dir_error != 0 ? dir_error : file_error;
        const char *text = error == -1 ? "Unknown error" : strerror(error);
        if (dir_error != 0 || file_error == ENOTDIR)
          log_task("%1zInvalid !ZYNROOT \"%s\": %s.", word(root), word(text));
        else
          log_task("%1zInvalid !ZYNROOT/zynv9.cfg \"%s\": %s.", word(file), word(text));
        const char *builtin = builtin_install_root();
        if (strcmp(builtin, root) == 0 && (error == ENOENT || error == ENOTDIR))
          log_task("%1zRun \"zynsetup\" to patch the ZYN executable image.");
        end_process(kExitBadOption);
      }
    }
    log_plain("No paths defined???");
    if (const char *by = root_config_replaced_by())
      log_plain("PATH and MSG are set in the installation root's zynv9.cfg, not read here: %s.", word(by));
    // An empty block rather than null, because null below means that storage ran out.
    merged = context_copy(nullptr, "", 0);
  } else if (count == 1) {
    Part p = unlisted(ob->path_texts[0], ob->path_lengths[0]);
    merged = context_copy(nullptr, p.text, p.length);
    merged_length = p.length;
  } else {
    // Every collected value, the latest first.
    int64_t total = 4;
    // Each value counts its length and one blank, and the 4 covers the brackets. For "/a" followed
    // by "/b" the total is 4 + 3 + 3 = 10, while the text "( /b /a )" takes 9 bytes.
    for (int32_t k = 0; k < count; ++k) total += unlisted(ob->path_texts[k], ob->path_lengths[k]).length + 1;
    merged = static_cast<char *>(context_alloc(nullptr, static_cast<size_t>(total) + 1));
    if (merged) {
      int32_t o = 0;
      memcpy(merged, "( ", 2);
      o = 2;
      // Walking the array backwards puts the most recently collected source in front.
      for (int32_t k = count - 1; k >= 0; --k) {
        Part p = unlisted(ob->path_texts[k], ob->path_lengths[k]);
        memcpy(merged + o, p.text, static_cast<size_t>(p.length));
        o += p.length;
        merged[o++] = ' ';
      }
      merged[o++] = ')';
      merged[o] = '\0';
      merged_length = o;
      // The block's size is what was asked for; a copy of the right size is kept.
      char *fit = context_copy(nullptr, merged, o);
      // Blocks are freed by size, so this one goes back with the size it was allocated with; the
      // fitted copy then matches the merged_length + 1 used further down.
      context_free(nullptr, merged, static_cast<size_t>(total) + 1);
      merged = fit;
    }
  }
  if (!merged) out_of_storage();
  // Safe to empty at this point because `merged` is a copy in every branch and no longer refers to
  // the collected texts.
  free_path_collection();
  uint32_t path_id = id_of("PATH");
  store_text_value(path_id, kSourceConfigFile, merged, merged_length, nullptr);
  // The store keeps its own copy; the text handed back is that copy, so
  // callers that ignore it leave nothing behind.
  context_free(nullptr, merged, static_cast<size_t>(merged_length) + 1);
  OptionValueNode *node = find_value(path_id);
  return node ? reinterpret_cast<char *>(static_cast<uintptr_t>(node->value)) : nullptr;
}

// The paths and both arrays are blocks the caller frees with wyrfree.
int32_t hyr_get_paths(const char *name, int32_t name_length, int32_t *count, char ***paths, int32_t **lengths) {
  *paths = nullptr;
  *lengths = nullptr;
  *count = 0;
  char *value = nullptr;
  int32_t length = 0;
  int32_t rc = wyrcget(name, name_length, 0, 0, WYR_GET_MEMORY, &value, &length, nullptr);
  // A value that comes from the option's default is as good as one that was set; other codes count
  // as an unknown option.
  if (rc != 0 && rc != RC_OPTION_DEFAULT) {
    wyrfree(nullptr, value);
    return RC_OPTION_UNKNOWN;
  }
  if (!value || length == 0) {
    wyrfree(nullptr, value);
    return 0;
  }
  // Separators become NULs; the paths are counted first, so that any number
  // of them fits the arrays.
  int32_t found = 0;
  for (int32_t i = 0; i < length;) {
    char c = value[i];
    // Parentheses separate only where a path could start. Within a path just a blank ends it, so
    // "/a(1)" stays whole, and "( /a /b )" counts two paths.
    if (c == '(' || c == ')' || c == ' ') {
      value[i++] = '\0';
      continue;
    }
    ++found;
    while (i < length && value[i] != ' ') ++i;
  }
  if (found == 0) {
    wyrfree(nullptr, value);
    return 0;
  }
  auto **texts = static_cast<char **>(returned_bytes(nullptr, sizeof(char *) * static_cast<size_t>(found)));
  auto *sizes = static_cast<int32_t *>(returned_bytes(nullptr, sizeof(int32_t) * static_cast<size_t>(found)));
  int32_t k = 0;
  bool failed = !texts || !sizes;
  for (int32_t i = 0; !failed && i < length && k < found;) {
    if (value[i] == '\0') {
      ++i;
      continue;
    }
    int32_t start = i;
    while (i < length && value[i] != '\0') ++i;
    const char *text = value + start;
    int32_t n = i - start;
    char *expanded = nullptr;
    int32_t expanded_length = 0;
    // A path that cannot be expanded is not an error: it is returned as written.
    const bool ok = expand_path(text, n, &expanded, &expanded_length, nullptr) == 0;
    if (ok) {
      text = expanded;
      n = expanded_length;
    }
    auto *copy = static_cast<char *>(returned_bytes(nullptr, static_cast<size_t>(n) + 1));
    if (copy) memcpy(copy, text, static_cast<size_t>(n));
    if (ok) expand_path_free(expanded, expanded_length, nullptr);
    if (!copy) {
      failed = true;
      break;
    }
    texts[k] = copy;
    sizes[k] = n;
    ++k;
  }
  // `text` may point into `value` when expansion failed, so the value is released only after the
  // loop has made its copies.
  wyrfree(nullptr, value);
  if (failed) {
    // k counts the copies already stored, and it is 0 if an array could not be allocated, so a
    // null `texts` is never indexed here.
    for (int32_t j = 0; j < k; ++j) wyrfree(nullptr, texts[j]);
    wyrfree(nullptr, reinterpret_cast<char *>(texts));
    wyrfree(nullptr, reinterpret_cast<char *>(sizes));
    return RC_NOMEM;
  }
  *paths = texts;
  *lengths = sizes;
  *count = k;
  return 0;
}

// Where LOG, ALTLOG, PRINT or ALTPRINT names an existing directory, builds a file name in it from
// SYSIN's base name and sets the option to that. Values that are not directories are left alone.
void host_nonpc_options(void) {
  const VyHostServices *h = host_services();
  if (!h || !h->split_path || !h->build_path) return;
  char *sysin = nullptr;
  int32_t sysin_length = 0;
  int32_t rc = read_option("SYSIN", nullptr, &sysin, &sysin_length, WYR_NEED_VALUE);
  const bool has_sysin = rc == 0 && sysin && sysin_length > 0 && sysin_length < kProcessingWorkArea;
  char directory[kProcessingWorkArea], name[kProcessingWorkArea], extension[kProcessingWorkArea];
  int32_t name_length = 0;
  if (has_sysin) {
    int32_t dl = kProcessingWorkArea, nl = kProcessingWorkArea, el = kProcessingWorkArea;
    if (h->split_path(sysin, sysin_length, directory, &dl, name, &nl, extension, &el) != 0) {
      wyrfree(nullptr, sysin);
      return;
    }
    name_length = nl;
  } else {
    // With no usable SYSIN the base name is "zyn", and only the two ALT options are completed. The
    // name has no terminator, so name_length must go with it.
    memcpy(name, "zyn", 3);
    name_length = 3;
  }
  wyrfree(nullptr, sysin);
  struct Completed {
    const char *option;
    const char *extension;
    bool without_sysin;
  };
  // The extensions must stay three characters long, as the build_path call passes 3 as their
  // length.
  static const Completed kOptions[] = {
      {"LOG", "log", false}, {"ALTLOG", "log", true}, {"PRINT", "lst", false}, {"ALTPRINT", "lst", true}};
  for (const Completed &c : kOptions) {
    if (!has_sysin && !c.without_sysin) continue;
    char *value = nullptr;
    int32_t length = 0;
    if (read_option(c.option, nullptr, &value, &length) != 0 || !value || length <= 0 ||
        length >= kProcessingWorkArea) {
      wyrfree(nullptr, value);
      continue;
    }
    const char *text = value;
    int32_t n = length;
    hyrStripQuotes(&text, &n);
    char *expanded = nullptr;
    int32_t expanded_length = 0;
    const char *dir = text;
    int32_t dir_length = n;
    if (has_sysin) {
      if (expand_path(text, n, &expanded, &expanded_length, nullptr) != 0) {
        wyrfree(nullptr, value);
        continue;
      }
      dir = expanded;
      dir_length = expanded_length;
    }
    if (dir_length > 0 && disk_is_dir(dir, dir_length) == 0) {
      char built[kProcessingWorkArea + 4];
      // The name is built one byte in, leaving room for the opening quote. With an out_length of
      // 12 the closing quote lands at index 13 and 14 bytes are stored.
      char *out = built + 1;
      int32_t out_length = 0;
      if (h->build_path(dir, dir_length, name, name_length, c.extension, 3, &out, &out_length, nullptr) == 0) {
        built[0] = '"';
        built[out_length + 1] = '"';
        wyrcset(c.option, static_cast<int32_t>(strlen(c.option)), 0, 0, 0, built, out_length + 2, nullptr);
      }
    }
    expand_path_free(expanded, expanded_length, nullptr);
    wyrfree(nullptr, value);
  }
}

// Returns 0 when the word has been taken as SYSIN and -1 when it is declined. Only words from the
// command line or the environment qualify, judged by the top byte of `source`.
int32_t hyr_unknown_option(const char *word, int32_t length, tok_source *tok, uint32_t source, void *context) {
  const uint32_t top = source & 0xFF000000u;
  if (top != kSourceCommandLine && top != kSourceEnvironment) return -1;
  if (!word || length <= 0 || word[0] == '-' || word[0] == '\x01' || objectServermode) return -1;
  // The engine hands the word upper-cased; the program's name keeps the
  // case it was written in, which the tokenizer still holds.
  if (tok && tok->token && tok->token_length == length) word = tok->token;
  int32_t n = 0;
  char *text = join(context, &n, {part("-SYSIN "), {word, length}});
  if (!text) out_of_storage();
  vyr_parse_string(text, n, source, context);
  free_joined(context, text, n);
  return 0;
}

// Sets the environment variable named by the first token to the second, then replaces the record's
// value with the list of all settings so far. With "[A = 1]" stored, setting B to 2 gives "[A = 1]
// [B = 2]".
int32_t hyr_store_set(WYR_CALLBACK *record) {
  void *ctx = record->context;
  if (!record->value.text || record->value_length <= 0) return RC_OPTION_INVALID;
  // Tokens point into this copy and the unquoting below writes to it, so it must outlive the final
  // join, and the record's own text stays untouched.
  char *work = context_copy(ctx, record->value.text, record->value_length);
  if (!work) return RC_NOMEM;
  const int32_t work_length = record->value_length;
  TokPosition position{work, work, work + work_length, RC_OPTION_NO_TOKEN_YET, 0};
  tok_source tok{nullptr, 0, 0, &position};
  if (wyrgttk(&tok) != 0 || tok.token_length <= 0) {
    free_joined(ctx, work, work_length);
    return RC_OPTION_INVALID;
  }
  Part name{tok.token, tok.token_length};
  if (wyrgttk(&tok) != 0) {
    free_joined(ctx, work, work_length);
    return RC_OPTION_INVALID;
  }
  Part value{tok.token, tok.token_length};
  if (value.length >= 2 && (value.text[0] == '"' || value.text[0] == '\'') &&
      value.text[value.length - 1] == value.text[0]) {
    // Inside the marks a doubled mark stands for one (the tokenizer's rule),
    // so a value holding both kinds arrives as it was written.
    const char mark = value.text[0];
    char *w = const_cast<char *>(value.text);
    int32_t o = 0;
    // Writing trails reading, so the value can shrink in place: 'it''s' has 7 bytes with its marks
    // and becomes the 4 bytes it's.
    for (int32_t i = 1; i + 1 < value.length; ++i) {
      w[o++] = value.text[i];
      if (value.text[i] == mark && i + 2 < value.length && value.text[i + 1] == mark) ++i;
    }
    value = {w, o};
  }
  if (vzosset(name.text, name.length, value.text, value.length) != 0) {
    free_joined(ctx, work, work_length);
    return RC_NOMEM;
  }
  char *current = nullptr;
  int32_t current_length = 0;
  read_option("SET", ctx, &current, &current_length, WYR_NEED_VALUE);
  int32_t n = 0;
  char *result = current && current_length > 0
                     ? join(ctx, &n, {{current, current_length}, part(" ["), name, part(" = "), value, part("]")})
                     : join(ctx, &n, {part("["), name, part(" = "), value, part("]")});
  wyrfree(ctx, current);
  free_joined(ctx, work, work_length);
  if (!result) return RC_NOMEM;
  // The joined text passes to the record and is not freed here; the return code signals the
  // replacement.
  record->value.text = result;
  record->value_length = n;
  return RC_OPTION_REPLACED;
}

// Writes the value and a newline straight to descriptor 1. The value CLS, in any case, runs
// "clear" instead when a host command service is present.
int32_t hyr_echo(WYR_CALLBACK *record) {
  if (g_echo == 0) return 0;
  if (record->flags & kCallbackClearedByNo) {
    g_echo = 0;
    return 0;
  }
  const char *value = record->value.text;
  int32_t length = value ? record->value_length : 0;
  if (length == 3 && same_caseless(value, "CLS", 3)) {
    int64_t status = 0;
    if (auto run = neighbours().host_command) run("clear", 5, &status);
    return 0;
  }
  if (length > 0) {
    ssize_t ignored = write(1, value, static_cast<size_t>(length));
    ignored = write(1, "\n", 1);
    (void)ignored;
  }
  return 0;
}

int32_t hyr_testorder(WYR_CALLBACK *record) {
  log_task("%s used hyropts callback and value", word(record->name));
  return 0;
}

int32_t hyr_test_notify(WYR_CALLBACK *record) {
  log_task("Testing the HOST version.");
  return vyr_test_notify(record);
}

int32_t vv_prtopens(WYR_CALLBACK *record) {
  GCB *gcb = v_global_gcb_anchor;
  const VyHostServices *h = host_services();
  double value = 0;
  // The number field carries the bits of a double, so they are copied over rather than converted;
  // only the value 1.0 produces the line.
  memcpy(&value, &record->value.number, sizeof value);
  if (value != 1.0 || !h || !h->disk_stat || !gcb || !gcb->vagc) return 0;
  char **argv = gcb->vagc->argv;
  if (!argv || !argv[0]) return 0;
  char program[1025];
  snprintf(program, sizeof program, "%s", argv[0]);
  HostFileInfo info{};
  if (h->disk_stat(program, -1, &info) != 0) return 0;
  // One byte longer than the field, so the text is terminated even if it fills info.text
  // completely.
  char text[sizeof info.text + 1];
  memcpy(text, info.text, sizeof info.text);
  text[sizeof info.text] = '\0';
  log_task("*** The ZYN executable is %s, %s", word(program), word(text));
  return 0;
}

// Dropping the collected values as well matters: otherwise convert_path would bring back
// directories from sources read before the clear. A record without a name empties just the
// collection.
int32_t hyr_clear_path(WYR_CALLBACK *record) {
  uint32_t tag = 0;
  int32_t index = record->name ? vyr_get_option_index(record->name, record->name_length, &tag) : -1;
  if (index >= 0) vyr_clear_option(tag, index);
  free_path_collection();
  return 0;
}

}  // extern "C"
