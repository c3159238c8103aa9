// The algorithm keyed by a secret both ends are given: the parameter
// SEALKEY (any text) or, without it, the key file the kernel registry's
// SEALKEYLOC names (read on the first step, as the TLS server reads its SSL
// settings). The secret never keys a block itself: every link draws its own
// keys from it in a short exchange of context tokens, in the clear:
//
//   client -> server  "ZSL2", client random (32 bytes)
//   server -> client  "ZSL2", server random (32 bytes), proof (32 bytes)
//
// Each direction's key and the server's proof are HKDF-SHA256 of the secret,
// salted with client random || server random, under labels of their own.
// The client checks the proof before it protects anything (so before its
// credentials go): a partner without the secret gets nothing sealed, and
// nothing recorded on another link (a proof, a block, an answer) passes on
// this one. Blocks are ChaCha20-Poly1305: a block travels as its 8-byte
// big-endian sequence number, the ciphertext and the 16-byte tag; each
// direction counts from 0, and a block out of turn (replayed, dropped or
// reordered) is refused. Its context transfer (the counters and the two
// randoms, none of them secret) lets a session that takes over a socket go
// on where the spawner stopped, with the keys drawn from its own secret.
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstring>
#include <new>

#include "cipher_base.h"

namespace cipherkit {
namespace sealed {

constexpr int64_t kSequenceBytes = 8;
constexpr int64_t kTagBytes = 16;
constexpr size_t kRandomBytes = 32;
constexpr size_t kProofBytes = 32;
constexpr char kTokenMagic[4] = {'Z', 'S', 'L', '2'};
constexpr int64_t kClientTokenBytes = 4 + kRandomBytes;
constexpr int64_t kServerTokenBytes = 4 + kRandomBytes + kProofBytes;
constexpr char kTransferMagic[4] = {'Z', 'S', 'C', '2'};
constexpr int64_t kTransferBytes = 4 + 8 + 8 + 2 * kRandomBytes;  // magic, sent, received, randoms
constexpr uint64_t kLastSequence = ~uint64_t{0};

const CiphkitText kParameterNames[] = {{U"SEALKEY", 7}};

enum Side : uint8_t { kUnset = 0, kClient = 1, kServer = 2 };

struct Sealed {
  Cipher base;
  Side side;
  bool established;  // the link's keys are drawn (and, for the client, proved)
  uint8_t *secret;   // malloc storage, wiped when the keys are drawn
  size_t secret_length;
  uint64_t sent, received;
  uint8_t client_random[kRandomBytes], server_random[kRandomBytes];
  uint8_t client_key[32], server_key[32];  // client to server, server to client
  EVP_CIPHER_CTX *sealer, *opener;         // keyed once; each block sets its nonce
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

void forget_secret(Sealed *s) {
  if (s->secret) {
    wipe(s->secret, s->secret_length);
    free(s->secret);
  }
  s->secret = nullptr;
  s->secret_length = 0;
}

// Keeps `secret` (which is wiped) until the link's keys are drawn from it.
bool keep_secret(Sealed *s, std::string *secret) {
  forget_secret(s);
  s->secret = static_cast<uint8_t *>(malloc(secret->size()));
  if (s->secret) {
    memcpy(s->secret, secret->data(), secret->size());
    s->secret_length = secret->size();
  }
  wipe(secret);
  return s->secret != nullptr;
}

// HKDF-SHA256 of the secret, salted with both randoms, for `label`.
bool hkdf(const Sealed *s, const char *label, uint8_t *out, size_t length) {
  EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX *ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
  EVP_KDF_free(kdf);
  if (!ctx) return false;
  uint8_t salt[2 * kRandomBytes];
  memcpy(salt, s->client_random, kRandomBytes);
  memcpy(salt + kRandomBytes, s->server_random, kRandomBytes);
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, s->secret, s->secret_length),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt, sizeof salt),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char *>(label), strlen(label)),
      OSSL_PARAM_construct_end()};
  const bool ok = EVP_KDF_derive(ctx, out, length, params) == 1;
  EVP_KDF_CTX_free(ctx);
  return ok;
}

constexpr char kClientKeyLabel[] = "zyn sealed link: client to server";
constexpr char kServerKeyLabel[] = "zyn sealed link: server to client";
constexpr char kProofLabel[] = "zyn sealed link: server proof";

EVP_CIPHER_CTX *keyed(const uint8_t key[32], bool seal) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  if (ctx && EVP_CipherInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, key, nullptr, seal ? 1 : 0) == 1) return ctx;
  EVP_CIPHER_CTX_free(ctx);
  return nullptr;
}

// The link's keys (and the server's proof, when asked for) from the secret
// and both randoms; the secret is wiped.
TKStatus draw_keys(Sealed *s, uint8_t *proof) {
  const bool drawn = hkdf(s, kClientKeyLabel, s->client_key, sizeof s->client_key) &&
                     hkdf(s, kServerKeyLabel, s->server_key, sizeof s->server_key) &&
                     (!proof || hkdf(s, kProofLabel, proof, kProofBytes));
  forget_secret(s);
  ERR_clear_error();
  if (!drawn) return fail(&s->base, CIPHKIT_E_FAILED, "drawing the link's keys failed");
  const bool from_client = s->side == kClient;
  s->sealer = keyed(from_client ? s->client_key : s->server_key, true);
  s->opener = keyed(from_client ? s->server_key : s->client_key, false);
  wipe(s->client_key, sizeof s->client_key);
  wipe(s->server_key, sizeof s->server_key);
  if (!s->sealer || !s->opener) return fail(&s->base, CIPHKIT_E_NOMEM, "no storage");
  s->established = true;
  return TK_OK;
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
    if (s->established) {
      wipe(&secret);
      return fail(&s->base, CIPHKIT_E_STATE, "the link's keys are drawn already");
    }
    if (!keep_secret(s, &secret)) return fail(&s->base, CIPHKIT_E_NOMEM, "no storage");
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
  if (!keep_secret(s, &secret)) return fail(&s->base, CIPHKIT_E_NOMEM, "no storage");
  return TK_OK;
}

TKStatus take_side(Sealed *s, Side side) {
  if (s->side == side) return TK_OK;
  if (s->side != kUnset) return fail(&s->base, CIPHKIT_E_STATE, "the cipher has the other side");
  if (!s->secret)
    if (TKStatus rc = key_from_file(s); rc != TK_OK) return rc;
  s->side = side;
  return TK_OK;
}

bool draw_random(uint8_t *into) {
  const bool ok = RAND_bytes(into, kRandomBytes) == 1;
  ERR_clear_error();
  return ok;
}

TKStatus hand_out_token(Sealed *s, const uint8_t *token, int64_t length, uint8_t **out, int64_t *out_length) {
  if (!hand_out(token, length, out, out_length)) return fail(&s->base, CIPHKIT_E_NOMEM, "no storage");
  return TK_OK;
}

// The client: its random first, then the server's answer checked.
TKStatus initiate(CiphkitCipher *c, const uint8_t *token, int64_t length, const char32_t *, int64_t, uint8_t **out,
                  int64_t *out_length, int32_t *more) {
  Sealed *s = of(c);
  *out = nullptr;
  *out_length = 0;
  *more = 0;
  if (length < 0 || (length > 0 && !token)) return fail(&s->base, CIPHKIT_E_ARGUMENT, "bad token length");
  if (s->established) return fail(&s->base, CIPHKIT_E_STATE, "the security context is complete");
  const bool first = s->side == kUnset;
  if (first && length > 0) return fail(&s->base, CIPHKIT_E_STATE, "the client speaks first");
  if (TKStatus rc = take_side(s, kClient); rc != TK_OK) return rc;
  if (first) {
    if (!draw_random(s->client_random)) return fail(&s->base, CIPHKIT_E_FAILED, "no random bytes");
    uint8_t hello[kClientTokenBytes];
    memcpy(hello, kTokenMagic, sizeof kTokenMagic);
    memcpy(hello + 4, s->client_random, kRandomBytes);
    *more = 1;
    return hand_out_token(s, hello, sizeof hello, out, out_length);
  }
  if (!s->secret) return fail(&s->base, CIPHKIT_E_STATE, "the cipher has failed on this link");
  if (length != kServerTokenBytes || memcmp(token, kTokenMagic, sizeof kTokenMagic) != 0)
    return fail(&s->base, CIPHKIT_E_FAILED, "the server's answer is not one of this algorithm");
  memcpy(s->server_random, token + 4, kRandomBytes);
  uint8_t proof[kProofBytes];
  if (TKStatus rc = draw_keys(s, proof); rc != TK_OK) return rc;
  const bool proved = CRYPTO_memcmp(proof, token + 4 + kRandomBytes, kProofBytes) == 0;
  wipe(proof, sizeof proof);
  if (!proved) {
    // Nothing is ever protected under keys the server did not prove, and
    // the secret is gone: the cipher takes no further step.
    s->established = false;
    EVP_CIPHER_CTX_free(s->sealer);
    EVP_CIPHER_CTX_free(s->opener);
    s->sealer = s->opener = nullptr;
    return fail(&s->base, CIPHKIT_E_FAILED, "the server did not prove that it holds the sealing key");
  }
  return TK_OK;
}

// The server: waits for the client's random, answers with its own and the
// proof.
TKStatus accept(CiphkitCipher *c, const uint8_t *token, int64_t length, uint8_t **out, int64_t *out_length,
                int32_t *more, int32_t *self_framed) {
  Sealed *s = of(c);
  *out = nullptr;
  *out_length = 0;
  *more = 0;
  if (self_framed) *self_framed = 0;
  if (length < 0 || (length > 0 && !token)) return fail(&s->base, CIPHKIT_E_ARGUMENT, "bad token length");
  if (s->established) return fail(&s->base, CIPHKIT_E_STATE, "the security context is complete");
  if (TKStatus rc = take_side(s, kServer); rc != TK_OK) return rc;
  if (length == 0) {
    *more = 1;
    return TK_OK;
  }
  if (length != kClientTokenBytes || memcmp(token, kTokenMagic, sizeof kTokenMagic) != 0)
    return fail(&s->base, CIPHKIT_E_FAILED, "the client's token is not one of this algorithm");
  memcpy(s->client_random, token + 4, kRandomBytes);
  if (!draw_random(s->server_random)) return fail(&s->base, CIPHKIT_E_FAILED, "no random bytes");
  uint8_t answer[kServerTokenBytes];
  memcpy(answer, kTokenMagic, sizeof kTokenMagic);
  memcpy(answer + 4, s->server_random, kRandomBytes);
  const TKStatus rc = draw_keys(s, answer + 4 + kRandomBytes);
  const TKStatus handed = rc == TK_OK ? hand_out_token(s, answer, sizeof answer, out, out_length) : rc;
  wipe(answer, sizeof answer);
  return handed;
}

TKStatus next_closing_token(CiphkitCipher *, const uint8_t *, int64_t, uint8_t **token, int64_t *length, void *,
                            uint8_t *more) {
  *token = nullptr;
  *length = 0;
  if (more) *more = 0;
  return TK_OK;
}

// The nonce: the direction (1 client to server, 2 server to client) and
// the block's sequence number.
void nonce_of(uint8_t nonce[12], bool from_client, uint64_t sequence) {
  memset(nonce, 0, 12);
  nonce[3] = from_client ? 1 : 2;
  put64(nonce + 4, sequence);
}

TKStatus seal(Sealed *s, const uint8_t *in, int64_t length, uint8_t **out, int64_t *out_length) {
  *out = nullptr;
  *out_length = 0;
  if (length < 0 || length > kLongestInput || (length > 0 && !in))
    return fail(&s->base, CIPHKIT_E_ARGUMENT, "bad block length");
  if (!s->established) return fail(&s->base, CIPHKIT_E_STATE, "the cipher has no keys for this link yet");
  if (s->sent == kLastSequence) return fail(&s->base, CIPHKIT_E_STATE, "the sequence numbers are used up");
  const int64_t total = kSequenceBytes + length + kTagBytes;
  auto *block = static_cast<uint8_t *>(malloc(static_cast<size_t>(total)));
  if (!block) return fail(&s->base, CIPHKIT_E_NOMEM, "no storage");
  put64(block, s->sent);
  uint8_t nonce[12];
  nonce_of(nonce, s->side == kClient, s->sent);
  int n = 0;
  bool ok = EVP_EncryptInit_ex(s->sealer, nullptr, nullptr, nullptr, nonce) == 1 &&
            EVP_EncryptUpdate(s->sealer, nullptr, &n, block, kSequenceBytes) == 1;
  // Updates take an int's worth at a time; blocks are bounded far below it.
  if (ok && length > 0)
    ok = EVP_EncryptUpdate(s->sealer, block + kSequenceBytes, &n, in, static_cast<int>(length)) == 1;
  ok = ok && EVP_EncryptFinal_ex(s->sealer, block + kSequenceBytes + length, &n) == 1 &&
       EVP_CIPHER_CTX_ctrl(s->sealer, EVP_CTRL_AEAD_GET_TAG, kTagBytes, block + kSequenceBytes + length) == 1;
  if (!ok) {
    ERR_clear_error();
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
  if (!s->established) return fail(&s->base, CIPHKIT_E_STATE, "the cipher has no keys for this link yet");
  if (get64(in) != s->received) return fail(&s->base, CIPHKIT_E_FAILED, "a block out of turn");
  const int64_t n = length - kSequenceBytes - kTagBytes;
  auto *plain = static_cast<uint8_t *>(malloc(static_cast<size_t>(n > 0 ? n : 1)));
  if (!plain) return fail(&s->base, CIPHKIT_E_NOMEM, "no storage");
  uint8_t nonce[12];
  nonce_of(nonce, s->side == kServer, s->received);
  uint8_t tag[kTagBytes];
  memcpy(tag, in + length - kTagBytes, sizeof tag);
  int part = 0;
  bool ok = EVP_DecryptInit_ex(s->opener, nullptr, nullptr, nullptr, nonce) == 1 &&
            EVP_DecryptUpdate(s->opener, nullptr, &part, in, kSequenceBytes) == 1;
  if (ok && n > 0) ok = EVP_DecryptUpdate(s->opener, plain, &part, in + kSequenceBytes, static_cast<int>(n)) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(s->opener, EVP_CTRL_AEAD_SET_TAG, kTagBytes, tag) == 1 &&
       EVP_DecryptFinal_ex(s->opener, plain + n, &part) == 1;
  if (!ok) {
    ERR_clear_error();
    give_back(plain, n > 0 ? n : 1);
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
  if (s->side != kServer || !s->established)
    return fail(&s->base, CIPHKIT_E_STATE, "only the server's side of a link with keys is handed over");
  memcpy(s->transfer, kTransferMagic, sizeof kTransferMagic);
  put64(s->transfer + 4, s->sent);
  put64(s->transfer + 12, s->received);
  memcpy(s->transfer + 20, s->client_random, kRandomBytes);
  memcpy(s->transfer + 20 + kRandomBytes, s->server_random, kRandomBytes);
  *transfer = s->transfer;
  *length = kTransferBytes;
  return TK_OK;
}

// The server's side of a link another process began: its counters and
// randoms, and keys drawn from this side's own secret.
TKStatus import_context(CiphkitCipher *c, const uint8_t *transfer, int64_t length) {
  Sealed *s = of(c);
  if (length != kTransferBytes || !transfer || memcmp(transfer, kTransferMagic, sizeof kTransferMagic) != 0)
    return fail(&s->base, CIPHKIT_E_ARGUMENT, "not a context transfer of this algorithm");
  if (s->established) return fail(&s->base, CIPHKIT_E_STATE, "the security context is complete");
  if (TKStatus rc = take_side(s, kServer); rc != TK_OK) return rc;
  memcpy(s->client_random, transfer + 20, kRandomBytes);
  memcpy(s->server_random, transfer + 20 + kRandomBytes, kRandomBytes);
  if (TKStatus rc = draw_keys(s, nullptr); rc != TK_OK) return rc;
  s->sent = get64(transfer + 4);
  s->received = get64(transfer + 12);
  return TK_OK;
}

const CiphkitCipherOps kOps = {parameter_names, set_parameters, initiate,     accept,         next_closing_token,
                               wrap,            wrap_entries,   unwrap,       size_query,     import_context,
                               error_text,      release,        export_context};

void destroy(Cipher *c) {
  Sealed *s = reinterpret_cast<Sealed *>(c);
  forget_secret(s);
  EVP_CIPHER_CTX_free(s->sealer);  // wipes its key
  EVP_CIPHER_CTX_free(s->opener);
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
