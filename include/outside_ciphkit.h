// The outside cipher extension `ciphkit` as the remote link loads it: its
// create and destroy operations, right after the kernel's extension header.
// Names are kernel text. The stand-in knows no algorithm yet: every create
// answers null, so a link that would need a cipher finds none.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qkrn.h"

struct CiphkitExtension;
struct CiphkitCipher;

#define CIPHKIT_CREATE_OP_WORD 7

// An algorithm asked for by name: {name, its length in characters, 0}.
struct CiphkitDescriptor {
  const char32_t *name;
  uint64_t length;
  uint64_t reserved;
};

// (extension, descriptor, journal) -> the cipher object, or null when the
// algorithm is unknown.
typedef CiphkitCipher *(*CiphkitCreateOp)(CiphkitExtension *ck, const CiphkitDescriptor *descriptor,
                                          TKJournal *journal);
// (extension, cipher): TK_E_INVALID for a cipher the extension did not make.
typedef TKStatus (*CiphkitDestroyOp)(CiphkitExtension *ck, CiphkitCipher *cipher);

struct CiphkitExtension {
  TKInstance header;
  CiphkitCreateOp create;
  CiphkitDestroyOp destroy;
};
static_assert(offsetof(CiphkitExtension, create) == CIPHKIT_CREATE_OP_WORD * 8);
