// Building a path from directory, member and extension, and splitting one
// into directory, name, stem and extension. Built paths are expanded; a
// split works on a copy of the text and answers references into it.
#include <cstring>
#include <initializer_list>

#include "fxfil_host.h"
#include "fxfil_internal.h"

namespace {

using zyn::fileext::fx_alloc;
using zyn::fileext::fx_free;

// Length of (text, n) without its trailing blanks, one character kept.
int64_t trim_blanks(const char32_t *text, int64_t n) {
  while (n > 1 && text[n - 1] == U' ') --n;
  // Three blanks give 1, and a length of 0 stays 0.
  return n;
}

// A blank-filled work buffer that refuses what does not fit.
struct Work {
  char32_t text[FXFIL_PATH_MAX];
  int64_t used = 0;
  Work() {
    for (char32_t &c : text) c = U' ';
  }
  bool put(const char32_t *s, int64_t n) {
    // Comparing with the room left avoids the overflow that used + n could have. A refused text
    // leaves the buffer unchanged.
    if (n > FXFIL_PATH_MAX - used) return false;
    memcpy(text + used, s, static_cast<size_t>(n) * sizeof(char32_t));
    used += n;
    return true;
  }
  bool put(char32_t c) { return put(&c, 1); }
};

}  // namespace

extern "C" {

// Joins the parts in a work buffer and hands the result to bkfxfexpand_path. Directory "/data  ",
// member "a" and extension "txt" give "/data/a.txt" before expansion. The caller returns the path
// through bkfxfbuildpathdestroy with the same fx, whose pool it is freed to.
TKStatus bkfxfbuildpath(FxfilExtension *fx, const char32_t *directory, int64_t directory_length,
                        const char32_t *member, int64_t member_length, const char32_t *extension,
                        int64_t extension_length, char32_t **path, int64_t *path_length) {
  // Outputs are cleared before any check, so each later failure here leaves them null and zero.
  if (path) *path = nullptr;
  if (path_length) *path_length = 0;
  if (!fx) return FXFIL_E_NO_OBJECT;
  // A missing directory is allowed and means the current one; a member or extension with a length
  // must have text.
  if (!path || !path_length || directory_length < 0 || member_length < 0 || extension_length < 0 ||
      (member_length > 0 && !member) || (extension_length > 0 && !extension))
    return FXFIL_E_NO_PATH;
  Work w;
  if (directory && directory_length > 0) {
    if (!w.put(directory, trim_blanks(directory, directory_length))) return FXFIL_E_PATH_LONG;
  } else {
    char cwd[FXFIL_PATH_MAX];
    if (!zyn::fileext::fxfil_host().get_cwd(cwd, sizeof cwd)) return FXFIL_E_OS;
    uint64_t chars = 0;
    if (zyn::fileext::to_kernel(fx, cwd, strlen(cwd), w.text, FXFIL_PATH_MAX, &chars) != TK_OK)
      return FXFIL_E_FAILED;
    // to_kernel wrote straight into the work buffer, so the count is set by hand for the puts that
    // follow.
    w.used = static_cast<int64_t>(chars);
  }
  const bool has_extension = extension && extension_length > 0;
  if (member_length > 0 || has_extension) {
    // A directory already ending in a slash gets no second one, so "/" and "a" give "/a". An
    // extension without a member gives a name such as ".txt".
    if ((w.used == 0 || w.text[w.used - 1] != U'/') && !w.put(U'/')) return FXFIL_E_PATH_LONG;
    if (member_length > 0 && !w.put(member, trim_blanks(member, member_length))) return FXFIL_E_PATH_LONG;
    if (has_extension && (!w.put(U'.') || !w.put(extension, trim_blanks(extension, extension_length))))
      return FXFIL_E_PATH_LONG;
  }
  if (w.used == 0) return FXFIL_E_NO_PATH;
  return bkfxfexpand_path(fx, w.text, w.used, path, path_length);
}

TKStatus bkfxfbuildpathdestroy(FxfilExtension *fx, char32_t *path) {
  // Tested before fx, so a null path succeeds even without an instance.
  if (!path) return TK_OK;
  if (!fx) return FXFIL_E_NO_OBJECT;
  fx_free(fx->pool, path);
  return TK_OK;
}

// All four results point into one pool copy and are not zero-ended, so the lengths must be used.
// "/a/b.tar.gz" gives directory "/a", name "b.tar.gz", stem "b.tar" and extension "gz".
TKStatus bkfxfsplitpath(FxfilExtension *fx, const char32_t *path, int64_t length, char32_t **directory,
                        int64_t *directory_length, char32_t **name, int64_t *name_length, char32_t **stem,
                        int64_t *stem_length, char32_t **extension, int64_t *extension_length) {
  char32_t **refs[] = {directory, name, stem, extension};
  int64_t *lengths[] = {directory_length, name_length, stem_length, extension_length};
  for (int i = 0; i < 4; ++i) {
    if (refs[i]) *refs[i] = nullptr;
    if (lengths[i]) *lengths[i] = 0;
  }
  if (!fx) return FXFIL_E_NO_OBJECT;
  if (!path || length <= 0) return FXFIL_E_NO_PATH;
  if (!directory || !directory_length || !name || !name_length || !stem || !stem_length || !extension ||
      !extension_length)
    return FXFIL_E_NO_PATH;
  auto *copy = static_cast<char32_t *>(fx_alloc(fx->pool, static_cast<uint64_t>(length) * sizeof(char32_t)));
  if (!copy) return TK_E_NOMEM;
  memcpy(copy, path, static_cast<size_t>(length) * sizeof(char32_t));
  // Ends at -1 when there is no slash; name_start is then 0 and the directory stays null.
  int64_t slash = length - 1;
  while (slash >= 0 && copy[slash] != U'/') --slash;
  // The root keeps its slash: "/x" has directory length 1, not 0.
  if (slash >= 0) {
    *directory = copy;
    *directory_length = slash == 0 ? 1 : slash;
  }
  const int64_t name_start = slash + 1;
  const int64_t n = length - name_start;
  // A path ending in a slash, such as "/a/", yields only a directory.
  if (n > 0) {
    *name = copy + name_start;
    *name_length = n;
    *stem = copy + name_start;
    *stem_length = n;
    int64_t dot = n - 1;
    while (dot >= 0 && copy[name_start + dot] != U'.') --dot;
    // A dot at either end of the name starts no extension, so ".profile" and "file." are all stem.
    if (dot > 0 && dot < n - 1) {
      *stem_length = dot;
      *extension = copy + name_start + dot + 1;
      *extension_length = n - dot - 1;
    }
  }
  return TK_OK;
}

// Expects the four pointers as bkfxfsplitpath returned them, since they share one block.
TKStatus bkfxfsplitpathdestroy(FxfilExtension *fx, char32_t *directory, char32_t *name, char32_t *stem,
                               char32_t *extension) {
  if (!fx) return FXFIL_E_NO_OBJECT;
  // The order matters: the block starts at the directory if there is one and otherwise at the
  // name, so the first non-null pointer is the one to free.
  for (char32_t *first : {directory, name, stem, extension}) {
    if (first) {
      fx_free(fx->pool, first);
      // The remaining pointers lie inside the block just freed.
      break;
    }
  }
  return TK_OK;
}

}  // extern "C"
