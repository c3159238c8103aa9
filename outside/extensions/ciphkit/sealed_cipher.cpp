// The algorithm without a security context of its own: ChaCha20-Poly1305
// under a key both ends are given, as the parameter SEALKEY (any text) or,
// without it, as the key file the kernel registry's SEALKEYLOC names (read
// on the first step, as the TLS server reads its SSL settings); each
// direction's key is derived from it with SHA-256. A block travels
// as its 8-byte big-endian sequence number, the ciphertext and the 16-byte
// tag; each direction counts from 0, and a block out of turn (replayed,
// dropped or reordered) is refused. Its context transfer (the two counters
// and the side) lets a session that takes over a socket go on where the
// spawner stopped.
#include <mbedtls/chachapoly.h>
#include <mbedtls/sha256.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "cipher_base.h"

namespace cipherkit {
namespace sealed {

constexpr int64_t kSequenceBytes = 8;
constexpr int64_t kTagBytes = 16;
constexpr int64_t kTransferBytes = 20;  // "ZSC1", sent count, received count
constexpr uint64_t kLastSequence = ~uint64_t{0};

const CiphkitText kParameterNames[] = {{U"SEALKEY", 7}};

enum Side : uint8_t { kUnset = 0, kClient = 1, kServer = 2 };

struct Sealed {
  Cipher base;
  bool keyed;
  Side side;
  uint64_t sent, received;
  uint8_t client_key[32], server_key[32];  // client to server, server to client
  uint8_t transfer[kTransferBytes];
};

Sealed *of(CiphkitCipher *c) { return reinterpret_cast<Sealed *>(c); }

void put64(uint8_t *p, uint64_t v) {
  for (int i = 7; i >= 0; i--, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

uint64_t get64(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v = v << 8 | p[i];
  return v;
}

void derive(const std::string &secret, const char *label, uint8_t key[32]) {
  mbedtls_sha256_context sha;
  mbedtls_sha256_init(&sha);
  mbedtls_sha256_starts_ret(&sha, 0);
  mbedtls_sha256_update_ret(&sha, reinterpret_cast<const unsigned char *>(label), strlen(label) + 1);
  mbedtls_sha256_update_ret(&sha, reinterpret_cast<const unsigned char *>(secret.data()), secret.size());
  mbedtls_sha256_finish_ret(&sha, key);
  mbedtls_sha256_free(&sha);
}

// The nonce: the direction (1 client to server, 2 server to client) and
// the block's sequence number.
void nonce_of(uint8_t nonce[12], bool from_client, uint64_t sequence) {
  memset(nonce, 0, 12);
  nonce[3] = from_client ? 1 : 2;
  put64(nonce + 4, sequence);
}

// Both directions' keys from `secret`, which is wiped.
void key_with(Sealed *s, std::string *secret) {
  derive(*secret, "zyn sealed link: client to server", s->client_key);
  derive(*secret, "zyn sealed link: server to client", s->server_key);
  wipe(secret);
  s->keyed = true;
}

TKStatus parameter_names(CiphkitCipher *, const CiphkitText **names, int32_t *count) {
  *names = kParameterNames;
  *count = 1;
  return TK_OK;
}

TKStatus set_parameters(CiphkitCipher *c, const CiphkitText *names, const char32_t *const *values, int32_t count) {
  Sealed *s = of(c);
  if (count < 0 || (count > 0 && (!names || !values))) return fail(&s->base, CIPHKIT_E_ARGUMENT, "bad parameters");
  for (int32_t i = 0; i < count; i++) {
    if (names[i].length != 7 || memcmp(names[i].text, U"SEALKEY", 7 * sizeof(char32_t)) != 0 || !values[i])
      continue;
    std::string secret;
    const bool ok = utf8_of(values[i], static_cast<int64_t>(std::char_traits<char32_t>::length(values[i])), &secret);
    if (!ok || secret.empty()) {
      wipe(&secret);
      return fail(&s->base, CIPHKIT_E_ARGUMENT, "SEALKEY is not a usable key");
    }
    key_with(s, &secret);
  }
  return TK_OK;
}

// Without SEALKEY the key file SEALKEYLOC names keys the cipher.
TKStatus key_from_file(Sealed *s) {
  std::string secret;
  std::string why;
  if (!key_file_secret(s->base.kernel, U"SEALKEYLOC", &secret, &why)) {
    wipe(&secret);
    return fail(&s->base, CIPHKIT_E_STATE, ("neither SEALKEY nor SEALKEYLOC gives a key: " + why).c_str());
  }
  key_with(s, &secret);
  return TK_OK;
}

TKStatus take_side(Sealed *s, Side side) {
  if (!s->keyed)
    if (TKStatus rc = key_from_file(s); rc != TK_OK) return rc;
  if (s->side != kUnset && s->side != side) return fail(&s->base, CIPHKIT_E_STATE, "the cipher has the other side");
  s->side = side;
  return TK_OK;
}

TKStatus initiate(CiphkitCipher *c, const uint8_t *, int64_t, const char32_t *, int64_t, uint8_t **out,
                  int64_t *out_length, int32_t *more) {
  *out = nullptr;
  *out_length = 0;
  *more = 0;
  return take_side(of(c), kClient);
}

TKStatus accept(CiphkitCipher *c, const uint8_t *, int64_t, uint8_t **out, int64_t *out_length, int32_t *more,
                int32_t *self_framed) {
  *out = nullptr;
  *out_length = 0;
  *more = 0;
  if (self_framed) *self_framed = 0;
  return take_side(of(c), kServer);
}

TKStatus next_closing_token(CiphkitCipher *, const uint8_t *, int64_t, uint8_t **token, int64_t *length, void *,
                            uint8_t *more) {
  *token = nullptr;
  *length = 0;
  if (more) *more = 0;
  return TK_OK;
}

TKStatus seal(Sealed *s, const uint8_t *in, int64_t length, uint8_t **out, int64_t *out_length) {
  *out = nullptr;
  *out_length = 0;
  if (length < 0 || length > kLongestInput || (length > 0 && !in))
    return fail(&s->base, CIPHKIT_E_ARGUMENT, "bad block length");
  if (s->side == kUnset) return fail(&s->base, CIPHKIT_E_STATE, "the cipher has no side yet");
  if (s->sent == kLastSequence) return fail(&s->base, CIPHKIT_E_STATE, "the sequence numbers are used up");
  const int64_t total = kSequenceBytes + length + kTagBytes;
  auto *block = static_cast<uint8_t *>(malloc(static_cast<size_t>(total)));
  if (!block) return fail(&s->base, CIPHKIT_E_NOMEM, "no storage");
  const bool from_client = s->side == kClient;
  put64(block, s->sent);
  uint8_t nonce[12];
  nonce_of(nonce, from_client, s->sent);
  mbedtls_chachapoly_context cc;
  mbedtls_chachapoly_init(&cc);
  int rc = mbedtls_chachapoly_setkey(&cc, from_client ? s->client_key : s->server_key);
  if (rc == 0)
    rc = mbedtls_chachapoly_encrypt_and_tag(&cc, static_cast<size_t>(length), nonce, block, kSequenceBytes, in,
                                            block + kSequenceBytes, block + kSequenceBytes + length);
  mbedtls_chachapoly_free(&cc);
  if (rc != 0) {
    give_back(block, total);
    return fail(&s->base, CIPHKIT_E_FAILED, "sealing a block failed");
  }
  s->sent++;
  *out = block;
  *out_length = total;
  return TK_OK;
}

TKStatus wrap(CiphkitCipher *c, const uint8_t *in, int64_t length, uint8_t **out, int64_t *out_length) {
  Sealed *s = of(c);
  if (!out) {
    if (length < 0 || length > kLongestInput) return fail(&s->base, CIPHKIT_E_ARGUMENT, "bad block length");
    *out_length = kSequenceBytes + length + kTagBytes;
    return CIPHKIT_S_SIZE;
  }
  return seal(s, in, length, out, out_length);
}

TKStatus wrap_entries(CiphkitCipher *c, int32_t count, const CiphkitEntry *entries, uint8_t **block, int64_t *length) {
  Sealed *s = of(c);
  *block = nullptr;
  *length = 0;
  if (count < 0 || (count > 0 && !entries)) return fail(&s->base, CIPHKIT_E_ARGUMENT, "bad entry list");
  int64_t total = 0;
  for (int32_t i = 0; i < count; i++) {
    if (entries[i].length < 0 || entries[i].length > kLongestInput - total || (entries[i].length > 0 && !entries[i].address))
      return fail(&s->base, CIPHKIT_E_ARGUMENT, "bad entry length");
    total += entries[i].length;
  }
  auto *all = static_cast<uint8_t *>(calloc(1, static_cast<size_t>(total > 0 ? total : 1)));
  if (!all) return fail(&s->base, CIPHKIT_E_NOMEM, "no storage");
  int64_t at = 0;
  for (int32_t i = 0; i < count; i++) {
    if (entries[i].length > 0) memcpy(all + at, entries[i].address, static_cast<size_t>(entries[i].length));
    at += entries[i].length;
  }
  const TKStatus rc = seal(s, all, total, block, length);
  give_back(all, total);
  return rc;
}

TKStatus unwrap(CiphkitCipher *c, const uint8_t *in, int64_t length, uint8_t **out, int64_t *out_length,
                uint8_t **reply, int64_t *reply_length) {
  Sealed *s = of(c);
  *out = nullptr;
  *out_length = 0;
  *reply = nullptr;
  *reply_length = 0;
  if (length < kSequenceBytes + kTagBytes || length > kLongestInput + kSequenceBytes + kTagBytes || !in)
    return fail(&s->base, CIPHKIT_E_ARGUMENT, "bad block length");
  if (s->side == kUnset) return fail(&s->base, CIPHKIT_E_STATE, "the cipher has no side yet");
  if (get64(in) != s->received) return fail(&s->base, CIPHKIT_E_FAILED, "a block out of turn");
  const int64_t n = length - kSequenceBytes - kTagBytes;
  auto *plain = static_cast<uint8_t *>(malloc(static_cast<size_t>(n > 0 ? n : 1)));
  if (!plain) return fail(&s->base, CIPHKIT_E_NOMEM, "no storage");
  const bool from_client = s->side == kServer;
  uint8_t nonce[12];
  nonce_of(nonce, from_client, s->received);
  mbedtls_chachapoly_context cc;
  mbedtls_chachapoly_init(&cc);
  int rc = mbedtls_chachapoly_setkey(&cc, from_client ? s->client_key : s->server_key);
  if (rc == 0)
    rc = mbedtls_chachapoly_auth_decrypt(&cc, static_cast<size_t>(n), nonce, in, kSequenceBytes, in + length - kTagBytes,
                                         in + kSequenceBytes, plain);
  mbedtls_chachapoly_free(&cc);
  if (rc != 0) {
    give_back(plain, n);
    return fail(&s->base, CIPHKIT_E_FAILED, "a block that does not authenticate");
  }
  s->received++;
  if (n == 0) {
    give_back(plain, 1);
    return TK_OK;
  }
  *out = plain;
  *out_length = n;
  return TK_OK;
}

TKStatus size_query(CiphkitCipher *, int64_t *length) {
  *length = kTransferBytes;
  return CIPHKIT_S_SIZE;
}

TKStatus export_context(CiphkitCipher *c, const uint8_t **transfer, int64_t *length) {
  Sealed *s = of(c);
  *transfer = nullptr;
  *length = 0;
  if (s->side != kServer) return fail(&s->base, CIPHKIT_E_STATE, "only the server's side is handed over");
  memcpy(s->transfer, "ZSC1", 4);
  put64(s->transfer + 4, s->sent);
  put64(s->transfer + 12, s->received);
  *transfer = s->transfer;
  *length = kTransferBytes;
  return TK_OK;
}

TKStatus import_context(CiphkitCipher *c, const uint8_t *transfer, int64_t length) {
  Sealed *s = of(c);
  if (length != kTransferBytes || !transfer || memcmp(transfer, "ZSC1", 4) != 0)
    return fail(&s->base, CIPHKIT_E_ARGUMENT, "not a context transfer of this algorithm");
  if (TKStatus rc = take_side(s, kServer); rc != TK_OK) return rc;
  s->sent = get64(transfer + 4);
  s->received = get64(transfer + 12);
  return TK_OK;
}

const CiphkitCipherOps kOps = {parameter_names, set_parameters, initiate,     accept,         next_closing_token,
                               wrap,            wrap_entries,   unwrap,       size_query,     import_context,
                               error_text,      release,        export_context};

void destroy(Cipher *c) {
  Sealed *s = reinterpret_cast<Sealed *>(c);
  wipe(s, sizeof *s);
  delete s;
}

}  // namespace sealed


Cipher *make_sealed(const std::string &name, TKHandle *kernel) {
  if (name != "SEALED-CHACHA20-POLY1305") return nullptr;
  auto *s = new (std::nothrow) sealed::Sealed{};
  if (!s) return nullptr;
  s->base.header.ops = &sealed::kOps;
  s->base.header.flags = 0;
  s->base.kernel = kernel;
  s->base.destroy = sealed::destroy;
  return &s->base;
}

}  // namespace cipherkit
