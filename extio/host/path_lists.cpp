// Physical names into path lists: one path, a path in quotes, or a
// parenthesised list of paths separated by blanks and commas, each quoted
// or not; every path expanded (hx_parse_path), or one file joined to a fixed
// directory (hx_physname_parse). Tokens are collected in buffer 3 of the
// running task's host task block; the expansion works in buffers 0, 1 and 4.
#include <cstring>

#include "extio_host.h"
#include "host/host_internal.h"
#include "host/path_collector.h"
#include "host/path_internal.h"
#include "util_services.h"

namespace zyn::extio {

namespace {

constexpr int kToken = 3;
constexpr int32_t kPathListNoMemory = 12;
constexpr int32_t kNoPath = 2;
constexpr int32_t kTokenMax = kHxPathMax;  // 1,024 bytes

// The rebuilt physical name: the one path, or "('a' 'b' ...)".
char *rebuild(MemoryPool *pool, const PathList &list, int32_t *length) {
  if (list.count == 1) {
    *length = list.lengths[0];
    return pool_copy(pool, list.paths[0], list.lengths[0]);
  }
  int64_t total = 1;
  for (int32_t i = 0; i < list.count; ++i) total += list.lengths[i] + 3;
  if (total > INT32_MAX - 1) return nullptr;
  auto *text = static_cast<char *>(pool_alloc(pool, static_cast<uint64_t>(total) + 1, false));
  if (!text) return nullptr;
  int64_t o = 0;
  text[o++] = '(';
  for (int32_t i = 0; i < list.count; ++i) {
    text[o++] = '\'';
    memcpy(text + o, list.paths[i], static_cast<size_t>(list.lengths[i]));
    o += list.lengths[i];
    text[o++] = '\'';
    text[o++] = ' ';
  }
  text[o - 1] = ')';
  text[o] = '\0';
  *length = static_cast<int32_t>(o);
  return text;
}

// A byte that means what it looks like: in a double-byte session a byte of
// a double-byte character is never a quote, parenthesis or separator.
bool is(const char *text, int32_t i, char c) { return text[i] == c && vz_byte_class(text, i) != kDoubleByteClass; }
bool separator(const char *text, int32_t i) { return is(text, i, ' ') || is(text, i, ','); }

// The parse both routines share. With a directory, names are joined to it
// instead of expanded, only double quotes quote, a "/" in a name outside
// parentheses is refused, and exactly one name must result.
int32_t parse(const char *text, int32_t length, const char *directory, int32_t directory_length, MemoryPool *pool,
              PathList *out) {
  *out = PathList{};
  const bool in_directory = directory != nullptr;
  if (in_directory && directory_length == 0) return -1;
  // A NUL ends the name: a path holding one would name another file in
  // every host call than the one listed.
  if (const void *nul = memchr(text, '\0', static_cast<size_t>(length)))
    length = static_cast<int32_t>(static_cast<const char *>(nul) - text);
  int32_t i = 0;
  while (i < length && text[i] == ' ') ++i;
  if (i == length) return -1;
  HostTaskBlock *b = running_scratch();
  if (!b) return kPathListNoMemory;

  PathCollector paths{pool};
  // One path: expanded, or joined to the directory; then collected.
  auto take = [&](const char *path, int32_t n, bool check_slash) -> int32_t {
    if (in_directory) {
      if (check_slash && memchr(path, '/', static_cast<size_t>(n))) return -1;
      int32_t joined = 0;
      if (int32_t rc = build_path_into(directory, directory_length, path, n, nullptr, 0, b->buffers[0], &joined))
        return rc;
      return paths.add(b->buffers[0], joined) ? 0 : kPathListNoMemory;
    }
    int32_t expanded = 0;
    if (int32_t rc = expand_in_scratch(path, n, b, &expanded)) return rc;
    // The limit holds for the path handed out: a short name may grow past
    // it when joined to the working folder or its variables are expanded.
    if (expanded > kHxPathMax) return kNoPath;
    return paths.add(b->buffers[1], expanded) ? 0 : kPathListNoMemory;
  };

  bool inside = false;
  int32_t rc = 0;
  while (rc == 0 && i < length) {
    const char c = text[i];
    if (c == '\n') {
      ++i;
    } else if (is(text, i, '(')) {
      inside = true;
      ++i;
    } else if (is(text, i, ')')) {
      inside = false;
      ++i;
    } else if (inside && separator(text, i)) {
      ++i;
    } else if (is(text, i, '"') || (!in_directory && is(text, i, '\''))) {
      // A quoted path runs to the same quote, or to the end of the text.
      int32_t end = i + 1;
      while (end < length && !is(text, end, c)) ++end;
      rc = take(text + i + 1, end - i - 1, true);
      i = end < length ? end + 1 : end;
    } else {
      // An unquoted token: inside parentheses up to a blank, comma or ")",
      // outside them to the end of the text.
      int32_t end = i;
      if (inside)
        while (end < length && !separator(text, end) && !is(text, end, ')')) ++end;
      else
        end = length;
      int32_t n = end - i;
      while (n > 0 && text[i + n - 1] == ' ') --n;
      if (n > kTokenMax) {
        rc = kNoPath;
      } else {
        memcpy(b->buffers[kToken], text + i, static_cast<size_t>(n));
        b->buffers[kToken][n] = '\0';
        rc = take(b->buffers[kToken], n, !inside);
      }
      i = end;
    }
  }
  if (rc == 0 && (paths.count == 0 || (in_directory && paths.count != 1))) rc = kNoPath;
  if (rc == 0 && !paths.finish(out)) rc = kPathListNoMemory;
  if (rc != 0) {
    paths.release();
    *out = PathList{};
    return rc;
  }
  out->rebuilt = rebuild(pool, *out, &out->rebuilt_length);
  if (!out->rebuilt) {
    free_path_list(out, pool);
    return kPathListNoMemory;
  }
  return 0;
}

// The public routines' arguments: every output given, a length of -1
// measured.
bool outputs_given(int32_t *count, char ***paths, int32_t **lengths, char **rebuilt, int32_t *rebuilt_length) {
  return count && paths && lengths && rebuilt && rebuilt_length;
}

// True when the text holds nothing but blanks: such a text answers -1 and
// touches no output.
bool blank(const char *text, int32_t length) {
  for (int32_t i = 0; i < length; ++i)
    if (text[i] != ' ') return false;
  return true;
}

int32_t hand_out(int32_t rc, const PathList &list, int32_t *count, char ***paths, int32_t **lengths, char **rebuilt,
                 int32_t *rebuilt_length) {
  *count = list.count;
  *paths = list.paths;
  *lengths = list.lengths;
  *rebuilt = list.rebuilt;
  *rebuilt_length = list.rebuilt_length;
  return rc;
}

}  // namespace

int32_t parse_path_list(const char *text, int32_t length, MemoryPool *pool, PathList *out) {
  return parse(text, length, nullptr, 0, pool, out);
}

int32_t parse_file_in_directory(const char *text, int32_t length, const char *directory, int32_t directory_length,
                                MemoryPool *pool, PathList *out) {
  return parse(text, length, directory ? directory : "", directory ? directory_length : 0, pool, out);
}

void free_path_list(PathList *list, MemoryPool *pool) {
  if (!list) return;
  for (int32_t i = 0; i < list->count; ++i) pool_free(pool, list->paths[i], static_cast<uint64_t>(list->lengths[i]) + 1);
  free_arrays(pool, list->paths, list->lengths, list->count);
  if (list->rebuilt) pool_free(pool, list->rebuilt, static_cast<uint64_t>(list->rebuilt_length) + 1);
  *list = PathList{};
}

}  // namespace zyn::extio

using namespace zyn::extio;

extern "C" {

int32_t hx_parse_path(const char *text, int32_t length, int32_t *count, char ***paths, int32_t **lengths,
                      char **rebuilt, int32_t *rebuilt_length, void *task) {
  if (!outputs_given(count, paths, lengths, rebuilt, rebuilt_length)) return -1;
  if (!text) return -1;
  if (length == -1) length = static_cast<int32_t>(strlen(text));
  if (length < 0 || blank(text, length)) return -1;
  PathList list;
  int32_t rc = parse_path_list(text, length, result_pool(task), &list);
  return hand_out(rc, list, count, paths, lengths, rebuilt, rebuilt_length);
}

int32_t hx_physname_parse(const char *text, int32_t length, int32_t *count, char ***paths, int32_t **lengths,
                          char **rebuilt, int32_t *rebuilt_length, const char *directory, int32_t directory_length,
                          void *task) {
  if (!outputs_given(count, paths, lengths, rebuilt, rebuilt_length)) return -1;
  if (!text || directory_length < 0 || (directory_length > 0 && !directory)) return -1;
  if (length == -1) length = static_cast<int32_t>(strlen(text));
  if (length < 0 || directory_length == 0 || blank(text, length)) return -1;
  PathList list;
  int32_t rc = parse_file_in_directory(text, length, directory, directory_length, result_pool(task), &list);
  return hand_out(rc, list, count, paths, lengths, rebuilt, rebuilt_length);
}

void hx_free_path_list(int32_t count, char **paths, int32_t *lengths, char *rebuilt, int32_t rebuilt_length,
                       void *task) {
  PathList list{count, paths, lengths, rebuilt, rebuilt_length};
  free_path_list(&list, result_pool(task));
}

}  // extern "C"
