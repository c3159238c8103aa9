// The outside cipher extension `ciphkit` as the remote link loads it: its
// create and destroy operations, right after the kernel's extension header,
// and the operation table every cipher it makes begins with. Names, host
// names, parameter names and values and error texts are kernel text (32
// bits a character). Bytes a cipher hands out (tokens, protected and
// unprotected blocks) stay its own until given back through `release`,
// which wipes them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qkrn.h"
#include "rc_comms.h"

struct CiphkitExtension;
struct CiphkitCipher;

#define CIPHKIT_CREATE_OP_WORD 7

// Statuses of cipher operations besides TK_OK (their codes are named in
// rc_comms.h).
#define CIPHKIT_S_SIZE RC_CIPHER_SIZE                    // size answered (wrap asked for the size, size query)
#define CIPHKIT_E_FAILED RC_CIPHER_FAILED                // the step failed; the error text says why
#define CIPHKIT_E_ARGUMENT RC_CIPHER_ARGUMENT            // a length or pointer out of bounds
#define CIPHKIT_E_NOMEM RC_CIPHER_NOMEM                  // no storage
#define CIPHKIT_E_STATE RC_CIPHER_STATE                  // not in this state (no context yet, or closed)
#define CIPHKIT_E_NO_PARAMETERS RC_CIPHER_NO_PARAMETERS  // no parameter names
#define CIPHKIT_S_RESTART RC_CIPHER_RESTART              // restart the context step with no token

// Flags of a cipher.
#define CIPHKIT_NEEDS_CONTEXT 2u  // builds a security context of its own
#define CIPHKIT_FRAMES_OWN 4u     // its output carries its own framing

// An algorithm asked for by name: {name, its length in characters, 0}.
struct CiphkitDescriptor {
  const char32_t *name;
  uint64_t length;
  uint64_t reserved;
};

// A kernel string: characters and their number.
struct CiphkitText {
  const char32_t *text;
  uint64_t length;
};

// One entry of a gathered block to protect.
struct CiphkitEntry {
  const void *address;
  int64_t length;
};

// The cipher's operations, in this order. Lengths are byte counts unless
// said otherwise; outputs a step has none of come back null with length 0.
struct CiphkitCipherOps {
  // The names of the parameters the cipher takes (its own storage).
  TKStatus (*parameter_names)(CiphkitCipher *c, const CiphkitText **names, int32_t *count);
  // Values by the names' order, each ended by a 0 character; null: none.
  TKStatus (*set_parameters)(CiphkitCipher *c, const CiphkitText *names, const char32_t *const *values,
                             int32_t count);
  // The client's context step: the token last received (null the first
  // time) and the partner's host name (characters).
  TKStatus (*initiate)(CiphkitCipher *c, const uint8_t *token, int64_t length, const char32_t *host,
                       int64_t host_length, uint8_t **out, int64_t *out_length, int32_t *more);
  // The server's context step.
  TKStatus (*accept)(CiphkitCipher *c, const uint8_t *token, int64_t length, uint8_t **out, int64_t *out_length,
                     int32_t *more, int32_t *self_framed);
  // One closing token (length 0: none) and, in *more (in: 1), whether an
  // answer is expected; `answer` the partner's token last read, if any.
  TKStatus (*next_closing_token)(CiphkitCipher *c, const uint8_t *answer, int64_t answer_length, uint8_t **token,
                                 int64_t *length, void *reserved, uint8_t *more);
  // One buffer protected; with `out` null only the size (CIPHKIT_S_SIZE).
  TKStatus (*wrap)(CiphkitCipher *c, const uint8_t *in, int64_t length, uint8_t **out, int64_t *out_length);
  TKStatus (*wrap_entries)(CiphkitCipher *c, int32_t count, const CiphkitEntry *entries, uint8_t **block,
                           int64_t *length);
  // A block unprotected, or a context token taken; may give a reply token.
  TKStatus (*unwrap)(CiphkitCipher *c, const uint8_t *in, int64_t length, uint8_t **out, int64_t *out_length,
                     uint8_t **reply, int64_t *reply_length);
  // The length of the context transfer, answered with CIPHKIT_S_SIZE.
  TKStatus (*size_query)(CiphkitCipher *c, int64_t *length);
  TKStatus (*import_context)(CiphkitCipher *c, const uint8_t *transfer, int64_t length);
  // The text of the last failure (characters; the cipher's own storage).
  void (*error_text)(CiphkitCipher *c, const char32_t **text, int64_t *length);
  // Gives back (wiped) bytes the cipher handed out.
  void (*release)(CiphkitCipher *c, uint8_t *bytes, int64_t length);
  // The context transfer itself (size_query's length) for a partner that
  // imports it; the cipher's own storage, wiped when it is destroyed.
  TKStatus (*export_context)(CiphkitCipher *c, const uint8_t **transfer, int64_t *length);
};

// Every cipher object begins so: its operations, then its flags.
struct CiphkitCipher {
  const CiphkitCipherOps *ops;
  uint32_t flags;
};

#define CIPHKIT_OP_PARAMETER_NAMES 0
#define CIPHKIT_OP_SET_PARAMETERS 1
#define CIPHKIT_OP_INITIATE 2
#define CIPHKIT_OP_ACCEPT 3
#define CIPHKIT_OP_NEXT_CLOSING_TOKEN 4
#define CIPHKIT_OP_WRAP 5
#define CIPHKIT_OP_WRAP_ENTRIES 6
#define CIPHKIT_OP_UNWRAP 7
#define CIPHKIT_OP_SIZE_QUERY 8
#define CIPHKIT_OP_IMPORT 9
#define CIPHKIT_OP_ERROR_TEXT 10
#define CIPHKIT_OP_RELEASE 11
#define CIPHKIT_OP_EXPORT 12
static_assert(offsetof(CiphkitCipherOps, unwrap) == CIPHKIT_OP_UNWRAP * sizeof(void *));
static_assert(offsetof(CiphkitCipherOps, error_text) == CIPHKIT_OP_ERROR_TEXT * sizeof(void *));
static_assert(offsetof(CiphkitCipherOps, export_context) == CIPHKIT_OP_EXPORT * sizeof(void *));
static_assert(offsetof(CiphkitCipher, flags) == sizeof(void *));

// (extension, descriptor, journal) -> the cipher object, or null when the
// algorithm is unknown or cannot be set up.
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
