// A link's network cipher as the hello exchange and the send/receive task
// use it: made by name, it builds a security context from tokens the two
// ends trade, and protects and unprotects blocks. The maker is `newCipher`
// (cipher_object.cpp: the cipher extension's algorithms); tests install a
// maker of their own.
#pragma once
#include <cstdint>

#include "rc_comms.h"
#include "records.h"

namespace zyn::rlink {

// Flags of a cipher.
constexpr uint32_t kCipherNeedsContext = 2;  // builds a security context of its own
constexpr uint32_t kCipherFramesOwn = 4;     // its tokens travel without the 8-byte prefix


constexpr int32_t kCipherNameBytes = 32;
constexpr int32_t kTokenPrefixBytes = 8;
constexpr int32_t kElementContextDone = 8;   // element flag: the security context is complete

// Bytes a cipher produced; given back through its `release`.
struct CipherBytes {
  uint8_t *bytes = nullptr;
  int64_t length = 0;
};

struct LinkCipher;
struct CipherOps {
  void (*destroy)(LinkCipher *cipher);
  // The client's context step: the token last received (none the first
  // time) and the partner's host name; *out the token to send (may be
  // empty), *again whether another token is wanted.
  int32_t (*initiate)(LinkCipher *cipher, const uint8_t *token, int64_t length, const char *host, CipherBytes *out,
                      bool *again);
  // The server's context step.
  int32_t (*accept)(LinkCipher *cipher, const uint8_t *token, int64_t length, CipherBytes *out, bool *again);
  int32_t (*wrap)(LinkCipher *cipher, const uint8_t *in, int64_t length, CipherBytes *out);
  // Unprotects a block or takes a context token: *data what it held (may be
  // empty), *reply a token to send back (may be empty).
  int32_t (*unwrap)(LinkCipher *cipher, const uint8_t *in, int64_t length, CipherBytes *data, CipherBytes *reply);
  void (*release)(LinkCipher *cipher, CipherBytes *bytes);
  // One step of closing the security context: `answer` the partner's token
  // last read (none the first time); *out a token to send (may be empty),
  // *more whether an answer is expected. Null: no closing exchange (every
  // cipher of the extension has one).
  int32_t (*close_step)(LinkCipher *cipher, const uint8_t *answer, int64_t length, CipherBytes *out, bool *more);
  // A context handed over from another process: the length of its
  // transfer (answered with the status 0x807FF002), and taking one in.
  // Null where the cipher hands no context over.
  int32_t (*transfer_size)(LinkCipher *cipher, int64_t *length);
  int32_t (*import_transfer)(LinkCipher *cipher, const uint8_t *bytes, int64_t length);
};

struct LinkCipher {
  const CipherOps *ops;
  uint32_t flags;
};

// Makes the cipher `name` (`length` bytes): 0 with *cipher, or a code.
using CipherMaker = int32_t (*)(AMCB *amcb, const char *name, int32_t length, LinkCipher **cipher);
// Null puts back the cipher routines' maker.
void set_cipher_maker(CipherMaker maker);
// Whether ciphers come from the cipher extension (no test maker installed).
bool extension_maker();
int32_t make_cipher(AMCB *amcb, const char *name, int32_t length, LinkCipher **cipher);
// Destroys the link's cipher, if any.
void drop_cipher(QLNK *link);
// Another cipher of the algorithm the link's cipher is (its cipher_name).
int32_t same_cipher_again(AMCB *amcb, const QLNK *link, LinkCipher **cipher);
// The link's cipher replaced by a new one of the same algorithm, whose
// context is still to be built; on failure the old one stays.
int32_t renew_cipher(AMCB *amcb, QLNK *link);

// Chooses from the partner's offered names (each ended by a NUL, within
// `length`): with NETENCRALG set, the first configured name the partner
// offers (none offered: 0x8000587E; not makeable: 0x80005884, the name as
// substitution); without it, the first offered name that can be made. The
// chosen name (empty: none) is written into `choice` (kCipherNameBytes,
// NUL-padded) and kept in the link with its cipher, and logged (message 68
// of the messaging routines). The result of setEAMParms on success.
int32_t vqtpalg(AMCB *amcb, QLNK *link, const char *offered, int64_t length, char *choice);

// Sends `length` bytes behind the 8-byte length prefix, or bare when the
// cipher frames its own tokens.
int32_t send_framed(SocketElement *element, const LinkCipher *cipher, const uint8_t *bytes, int64_t length);
// Sends one secure-data frame: the header (type 1027, data length
// `length`) and the token.
int32_t send_secure_data(SocketElement *element, const uint8_t *token, int64_t length);

// Closes the security context of a link that is being severed: each closing
// token goes out as a secure-data frame, and an answer the cipher expects is
// read, all within the closing wait, so that a partner that stalls or hangs
// up holds the caller (often the send/receive task) no longer than that.
// The cipher stays with the link. 0, or the first failure.
int32_t close_cipher_context(QLNK *link, SocketElement *element);
// The time the whole closing exchange may take (ms); 0 or less puts back
// kClosingWaitMs.
constexpr int32_t kClosingWaitMs = 5000;
void set_closing_wait(int32_t ms);

// Wraps and sends one block (framed); 0 or a code.
int32_t send_wrapped(SocketElement *element, LinkCipher *cipher, const uint8_t *bytes, int64_t length);

}  // namespace zyn::rlink

extern "C" {
// Makes the cipher extension's algorithm `name` (session characters) and
// gives it its parameters: 0, 0x80005850 (no extension), 0x80005878 (no
// such algorithm, or the name cannot be converted) or 0x80000803.
int32_t newCipher(zyn::rlink::AMCB *amcb, const char *name, int32_t length, zyn::rlink::LinkCipher **cipher,
                  int32_t reserved);
// NETENCRALG as a list of upper-cased names, each ended by a NUL, in new
// memory of `pool` (the value's length plus 2 bytes): 0, 0x80005881 when
// the option is empty, 0x80000803 without memory.
int32_t getalg(void *pool, char **list, int32_t *count, void *owner);
}
