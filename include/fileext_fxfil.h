// The file extension `fxfil` as its kernel clients see it: the extension
// instance with its seventeen operation slots and private state, the
// version operations and the path operations, with every position pinned.
//
// Instance layout. Words 0-6 are the kernel's extension header (tag "oven",
// own word, kernel release, required version, version, kernel handle,
// destroy). The operations follow at words 7-23 in slot order 1-17; slot 3
// is always null; slot 2 opens a host file (include/fileext_fxfil_open.h).
// The private state comes after the operations.
//
// Text at every interface is kernel text (host-order 32-bit characters);
// lengths count characters.
#pragma once
#include <cstddef>
#include <cstdint>

#include "fileext_lkmgr.h"
#include "nls.h"
#include "qkrn.h"

struct FxfilExtension;
struct FxfilDirectory;
struct FxfilFile;
struct FxfilNameRequest;

// Longest path, in characters, built or expanded by the extension.
#define FXFIL_PATH_MAX 1024
// Host name capacity in characters.
#define FXFIL_HOST_NAME_CHARS 256

// ---- Operation slots ---------------------------------------------------------
typedef FxfilDirectory *(*FxfilDirectoryOpenOp)(FxfilExtension *fx, const char32_t *path, int64_t length,
                                                uint32_t flags, void *ignored, TKJournal *jnl,
                                                const char32_t *tag, TKStatus *status);
typedef FxfilFile *(*FxfilOpenOp)(FxfilExtension *fx, const char32_t *path, int64_t length, const void *options,
                                  void *ignored, TKJournal *jnl, const char32_t *tag, TKStatus *status);
typedef TKStatus (*FxfilBuildPathOp)(FxfilExtension *fx, const char32_t *directory, int64_t directory_length,
                                     const char32_t *member, int64_t member_length, const char32_t *extension,
                                     int64_t extension_length, char32_t **path, int64_t *path_length);
typedef TKStatus (*FxfilBuildPathDestroyOp)(FxfilExtension *fx, char32_t *path);
typedef TKStatus (*FxfilSplitPathOp)(FxfilExtension *fx, const char32_t *path, int64_t length,
                                     char32_t **directory, int64_t *directory_length, char32_t **name,
                                     int64_t *name_length, char32_t **stem, int64_t *stem_length,
                                     char32_t **extension, int64_t *extension_length);
typedef TKStatus (*FxfilSplitPathDestroyOp)(FxfilExtension *fx, char32_t *directory, char32_t *name,
                                            char32_t *stem, char32_t *extension);
typedef TKStatus (*FxfilCopyOp)(FxfilExtension *fx, const char32_t *source, int64_t source_length,
                                const char32_t *target, int64_t target_length);
typedef TKStatus (*FxfilPathOp)(FxfilExtension *fx, const char32_t *path, int64_t length);
typedef TKStatus (*FxfilRemoveOp)(FxfilExtension *fx, const char32_t *path, int64_t length, uint32_t flags);
typedef TKStatus (*FxfilRenameOp)(FxfilExtension *fx, const char32_t *from, int64_t from_length,
                                  const char32_t *to, int64_t to_length);
typedef TKList *(*FxfilInfoOp)(FxfilExtension *fx, TKPool *pool, const char32_t *path, int64_t length,
                               TKStatus *status);
typedef TKList *(*FxfilFsInfoOp)(FxfilExtension *fx, const char32_t *path, int64_t length, TKStatus *status);
typedef TKStatus (*FxfilCreateNameOp)(FxfilExtension *fx, const char32_t *directory, int64_t directory_length,
                                      const FxfilNameRequest *request, char32_t **path, int64_t *path_length);
typedef TKList *(*FxfilDirectoryListOp)(FxfilExtension *fx, const char32_t *path, int64_t length, int32_t type,
                                        uint32_t flags, int64_t *count, TKStatus *status);

// ---- The instance ------------------------------------------------------------
// Zero-filled from "fxfil pool"; read-only after creation except the name
// counter, which changes only through the kernel helpers' atomic add and set.
struct FxfilExtension {
  TKInstance header;                              // words 0-6; destroy: fxfildestroy
  FxfilDirectoryOpenOp fxfildirectoryopen;        // slot 1, word 7
  FxfilOpenOp fxfilopen;                          // slot 2
  void *empty_slot;                               // slot 3, always null
  FxfilBuildPathOp bkfxfbuildpath;                // slot 4
  FxfilBuildPathDestroyOp bkfxfbuildpathdestroy;  // slot 5
  FxfilSplitPathOp bkfxfsplitpath;                // slot 6
  FxfilSplitPathDestroyOp bkfxfsplitpathdestroy;  // slot 7
  FxfilCopyOp bkfxfcopy;                          // slot 8
  FxfilPathOp bkfxfexist;                         // slot 9
  FxfilPathOp bkfxfmakedirectory;                 // slot 10
  FxfilRemoveOp bkfxfremove;                      // slot 11
  FxfilRenameOp bkfxfrename;                      // slot 12
  FxfilInfoOp fxfilinfo;                          // slot 13
  FxfilFsInfoOp fxfilfsinfo;                      // slot 14
  FxfilCreateNameOp fxfilcreatename;              // slot 15
  FxfilBuildPathDestroyOp bkfxfbuildpathdestroy2; // slot 16, the same routine as slot 5
  FxfilDirectoryListOp fxfildirectorylist;        // slot 17, word 23
  TKHandle *handle;                               // the kernel handle again
  TKPool *pool;                                   // "fxfil pool": the instance and everything it makes
  TKPool *pool2;                                  // the same pool; released only if it differs
  NLSExtension *nls;                              // the kernel's national-language instance
  LkmgrExtension *lkmgr;                          // null when it could not be loaded
  uint64_t name_counter;                          // unique-name counter, 0 .. 0xFFFE
  TKInstance *wardex;                             // held until destroy
  char32_t host_name[FXFIL_HOST_NAME_CHARS];      // not terminated when all 256 are used
  uint32_t host_name_length;                      // characters
  uint32_t reserved;
  TranscodePipeline *to_latin1;                   // kernel text -> Latin-1
  TranscodePipeline *from_latin1;                 // Latin-1 -> kernel text
};

#define FXFIL_SLOT_WORD(slot) (6 + (slot))
static_assert(offsetof(FxfilExtension, header) == 0);
static_assert(offsetof(FxfilExtension, fxfildirectoryopen) == FXFIL_SLOT_WORD(1) * 8);
static_assert(offsetof(FxfilExtension, empty_slot) == FXFIL_SLOT_WORD(3) * 8);
static_assert(offsetof(FxfilExtension, bkfxfbuildpath) == FXFIL_SLOT_WORD(4) * 8);
static_assert(offsetof(FxfilExtension, bkfxfsplitpathdestroy) == FXFIL_SLOT_WORD(7) * 8);
static_assert(offsetof(FxfilExtension, bkfxfrename) == FXFIL_SLOT_WORD(12) * 8);
static_assert(offsetof(FxfilExtension, fxfilcreatename) == FXFIL_SLOT_WORD(15) * 8);
static_assert(offsetof(FxfilExtension, fxfildirectorylist) == FXFIL_SLOT_WORD(17) * 8);
static_assert(offsetof(FxfilExtension, handle) == 24 * 8);
static_assert(offsetof(FxfilExtension, name_counter) == 29 * 8);
static_assert(offsetof(FxfilExtension, host_name) == 31 * 8);
static_assert(offsetof(FxfilExtension, host_name_length) == 31 * 8 + FXFIL_HOST_NAME_CHARS * 4);
static_assert(offsetof(FxfilExtension, to_latin1) == 160 * 8);
static_assert(sizeof(FxfilExtension) == 162 * 8);

extern "C" {

// Create entry: the instance, or null on any failure.
QKRN_EXPORT FxfilExtension *fxfil(TKHandle *h, TKJournal *jnl);
TKStatus fxfildestroy(FxfilExtension *fx);
TKStatus fxfilgetreqversion(FxfilExtension *fx, uint64_t *major, uint64_t *minor, uint64_t *level);
TKStatus fxfilgetversion(FxfilExtension *fx, uint64_t *major, uint64_t *minor, uint64_t *level);

}  // extern "C"
