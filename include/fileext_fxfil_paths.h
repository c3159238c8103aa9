// The file extension's path operations: expansion of a kernel-text path
// (environment references, "~", "~user", "." and "..", the current
// directory) into an absolute path of at most 1,024 characters, building a
// path from directory, member and extension, splitting one, and the home
// directory look-ups they use.
#pragma once
#include <cstdint>

#include "fileext_fxfil.h"

// Environment references nested deeper than this are left as they are.
#define FXFIL_EXPAND_DEPTH 16

extern "C" {

// The expanded form of (path, length): kernel text in the instance's pool,
// not terminated, freed with bkfxfexpand_path_free. 0, or FXFIL_E_NO_PATH
// (no text for a positive or a negative length), FXFIL_E_PATH_LONG (more
// than 1,024 characters at any step), FXFIL_E_FAILED (a conversion, or a
// ".." above the root), FXFIL_E_OS (no current directory), TK_E_NOMEM.
TKStatus bkfxfexpand_path(FxfilExtension *fx, const char32_t *path, int64_t length, char32_t **expanded,
                          int64_t *expanded_length);
void bkfxfexpand_path_free(TKPool *pool, char32_t *expanded);

// Copies the zero-ended native `text` to `destination`, never at or beyond
// `end`, with its environment references expanded, and zero-ends it (when
// there is room for one byte). The bytes written without the zero.
uint64_t expand_env(const char *text, char *destination, char *end);

// The home directory of a user name or id into `destination` (room for
// 1,024 bytes, zero-ended): 0 when found, 1 when not (or when it does not fit).
int32_t vvzgthm(const char *user, char *destination);
int32_t vvzgthmu(uint32_t uid, char *destination);

TKStatus bkfxfbuildpath(FxfilExtension *fx, const char32_t *directory, int64_t directory_length,
                        const char32_t *member, int64_t member_length, const char32_t *extension,
                        int64_t extension_length, char32_t **path, int64_t *path_length);
TKStatus bkfxfbuildpathdestroy(FxfilExtension *fx, char32_t *path);
TKStatus bkfxfsplitpath(FxfilExtension *fx, const char32_t *path, int64_t length, char32_t **directory,
                        int64_t *directory_length, char32_t **name, int64_t *name_length, char32_t **stem,
                        int64_t *stem_length, char32_t **extension, int64_t *extension_length);
TKStatus bkfxfsplitpathdestroy(FxfilExtension *fx, char32_t *directory, char32_t *name, char32_t *stem,
                               char32_t *extension);

}  // extern "C"
