// The algorithms with a security context of their own: TLS 1.2 with an
// ephemeral elliptic-curve key exchange, over memory instead of a socket.
// Context tokens are the handshake records one step writes; protected
// blocks are application-data records. The server's certificate, key and
// key password come from the kernel registry's SSL settings (SSLCERTLOC,
// SSLPVTKEYLOC, SSLPVTKEYPASS); the client requires a server certificate
// that chains to SSLCALISTLOC (a file or a folder) and names the host it
// was given.
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/pk.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cipher_base.h"
#include "trusted_file.h"

namespace cipherkit {
namespace tls {

constexpr int kAesGcm[] = {MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384,
                           MBEDTLS_TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384,
                           MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256,
                           MBEDTLS_TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, 0};
constexpr int kChaCha[] = {MBEDTLS_TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256,
                           MBEDTLS_TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256, 0};
// Records of one protected block; a block larger than this many records
// is refused.
constexpr size_t kRecordBytes = 16384;

enum class Role { kNone, kClient, kServer };

// What the engine wrote and the caller has not been handed yet: a block of
// malloc storage that is handed out whole (records are not secret), so the
// bytes are written once and never copied again. A protected block's size is
// known beforehand and the block is sized once.
struct Outgoing {
  uint8_t *data = nullptr;
  size_t used = 0, room = 0;
  bool failed = false;  // storage ran out since the last hand-out

  bool reserve(size_t bytes) {
    if (bytes <= room) return true;
    auto *grown = static_cast<uint8_t *>(realloc(data, bytes));
    if (!grown) return false;
    data = grown;
    room = bytes;
    return true;
  }
  bool append(const uint8_t *bytes, size_t length) {
    if (used + length > room && !reserve(std::max(used + length, 2 * room))) {
      failed = true;
      return false;
    }
    memcpy(data + used, bytes, length);
    used += length;
    return true;
  }
  void clear() {
    used = 0;
    failed = false;
  }
  void free_all() {
    free(data);
    *this = Outgoing{};
  }
};

struct Tls {
  Cipher base;
  const int *suites;
  Role role;
  bool established;
  bool closed;          // our closing alert went out
  bool peer_closed;     // the partner's came in
  mbedtls_ssl_context ssl;
  mbedtls_ssl_config conf;
  mbedtls_x509_crt own_cert, ca;
  mbedtls_pk_context key;
  mbedtls_entropy_context entropy;
  mbedtls_ctr_drbg_context drbg;
  std::vector<uint8_t> in;   // received, not yet taken by the engine
  size_t in_at;
  // The caller's block during one unwrap, read in place after `in`; what the
  // engine leaves of it moves to `in` before the unwrap returns.
  const uint8_t *lent;
  size_t lent_length, lent_at;
  Outgoing out;              // written by the engine, not yet handed out
};

Tls *of(CiphkitCipher *c) { return reinterpret_cast<Tls *>(c); }

int send_to_memory(void *context, const unsigned char *bytes, size_t length) {
  auto *t = static_cast<Tls *>(context);
  if (!t->out.append(bytes, length)) return MBEDTLS_ERR_SSL_ALLOC_FAILED;
  return static_cast<int>(length);
}

int receive_from_memory(void *context, unsigned char *bytes, size_t length) {
  auto *t = static_cast<Tls *>(context);
  const size_t left = t->in.size() - t->in_at;
  if (left == 0 && t->lent_at < t->lent_length) {
    const size_t n = std::min(length, t->lent_length - t->lent_at);
    memcpy(bytes, t->lent + t->lent_at, n);
    t->lent_at += n;
    return static_cast<int>(n);
  }
  if (left == 0) return MBEDTLS_ERR_SSL_WANT_READ;
  const size_t n = length < left ? length : left;
  memcpy(bytes, t->in.data() + t->in_at, n);
  t->in_at += n;
  if (t->in_at == t->in.size()) {
    t->in.clear();
    t->in_at = 0;
  }
  return static_cast<int>(n);
}

TKStatus tls_fail(Tls *t, int code, const char *what) {
  char text[200];
  char reason[120];
  mbedtls_strerror(code, reason, sizeof reason);
  snprintf(text, sizeof text, "%s: %s (-0x%04x)", what, reason, static_cast<unsigned>(-code));
  return fail(&t->base, CIPHKIT_E_FAILED, text);
}

bool is_folder(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The longest private key and certificate-authority file read.
constexpr size_t kLongestKey = 1 << 20;
constexpr size_t kLongestAuthorities = 16 << 20;

// PEM text is parsed with its terminating NUL counted.
const unsigned char *pem(const std::string &bytes) { return reinterpret_cast<const unsigned char *>(bytes.c_str()); }

// A folder may hold files that are no certificates: each one that parses
// joins the chain.
bool take_authorities(void *chain, const std::string &bytes) {
  mbedtls_x509_crt_parse(static_cast<mbedtls_x509_crt *>(chain), pem(bytes), bytes.size() + 1);
  return true;
}

// The authorities of a file or a folder no other user can change.
TKStatus read_authorities(Tls *t, const std::string &ca) {
  std::string why;
  if (is_folder(ca)) {
    if (!read_trusted_folder(ca, kLongestAuthorities, take_authorities, &t->ca, &why))
      return fail(&t->base, CIPHKIT_E_FAILED, ("the certificate authorities cannot be trusted: " + why).c_str());
  } else {
    std::string bytes;
    if (!read_trusted_file(ca, Trust::kAuthority, kLongestAuthorities, &bytes, &why))
      return fail(&t->base, CIPHKIT_E_FAILED, ("the certificate authorities cannot be trusted: " + why).c_str());
    const int rc = mbedtls_x509_crt_parse(&t->ca, pem(bytes), bytes.size() + 1);
    if (rc < 0) return tls_fail(t, rc, "reading the certificate authorities");
  }
  if (t->ca.version == 0)
    return tls_fail(t, MBEDTLS_ERR_X509_CERT_UNKNOWN_FORMAT, "reading the certificate authorities");
  return TK_OK;
}

// The server's private key from a file that is its owner's alone.
TKStatus read_private_key(Tls *t, const std::string &path, const std::string *password) {
  std::string bytes, why;
  if (!read_trusted_file(path, Trust::kSecret, kLongestKey, &bytes, &why))
    return fail(&t->base, CIPHKIT_E_FAILED, ("the private key cannot be trusted: " + why).c_str());
  const int rc = mbedtls_pk_parse_key(&t->key, pem(bytes), bytes.size() + 1,
                                      password ? reinterpret_cast<const unsigned char *>(password->data()) : nullptr,
                                      password ? password->size() : 0);
  wipe(&bytes);
  return rc == 0 ? TK_OK : tls_fail(t, rc, "reading the private key");
}

// The engine set up for `role` on first use; 0 or a failure status.
TKStatus set_up(Tls *t, Role role) {
  if (t->role == role) return TK_OK;
  if (t->role != Role::kNone) return fail(&t->base, CIPHKIT_E_STATE, "the cipher already has the other role");
  static const char kPersonal[] = "zyn link cipher";
  int rc = mbedtls_ctr_drbg_seed(&t->drbg, mbedtls_entropy_func, &t->entropy,
                                 reinterpret_cast<const unsigned char *>(kPersonal), sizeof kPersonal - 1);
  if (rc != 0) return tls_fail(t, rc, "seeding the random generator");
  rc = mbedtls_ssl_config_defaults(&t->conf, role == Role::kServer ? MBEDTLS_SSL_IS_SERVER : MBEDTLS_SSL_IS_CLIENT,
                                   MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT);
  if (rc != 0) return tls_fail(t, rc, "TLS defaults");
  mbedtls_ssl_conf_min_version(&t->conf, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
  mbedtls_ssl_conf_max_version(&t->conf, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
  mbedtls_ssl_conf_ciphersuites(&t->conf, t->suites);
  mbedtls_ssl_conf_rng(&t->conf, mbedtls_ctr_drbg_random, &t->drbg);
  if (role == Role::kServer) {
    std::string cert, key, password;
    if (!registry_text(t->base.kernel, U"SSLCERTLOC", &cert))
      return fail(&t->base, CIPHKIT_E_FAILED, "SSLCERTLOC names no server certificate");
    if (!registry_text(t->base.kernel, U"SSLPVTKEYLOC", &key))
      return fail(&t->base, CIPHKIT_E_FAILED, "SSLPVTKEYLOC names no private key");
    const bool with_password = registry_text(t->base.kernel, U"SSLPVTKEYPASS", &password);
    rc = mbedtls_x509_crt_parse_file(&t->own_cert, cert.c_str());
    if (rc != 0) {
      wipe(&password);
      return tls_fail(t, rc, ("reading the server certificate " + cert).c_str());
    }
    const TKStatus read = read_private_key(t, key, with_password ? &password : nullptr);
    wipe(&password);
    if (read != TK_OK) return read;
    rc = mbedtls_ssl_conf_own_cert(&t->conf, &t->own_cert, &t->key);
    if (rc != 0) return tls_fail(t, rc, "the server certificate and key");
    mbedtls_ssl_conf_authmode(&t->conf, MBEDTLS_SSL_VERIFY_NONE);
  } else {
    std::string ca;
    if (!registry_text(t->base.kernel, U"SSLCALISTLOC", &ca))
      return fail(&t->base, CIPHKIT_E_FAILED, "SSLCALISTLOC names no certificate authority");
    if (const TKStatus read = read_authorities(t, ca); read != TK_OK) return read;
    mbedtls_ssl_conf_ca_chain(&t->conf, &t->ca, nullptr);
    mbedtls_ssl_conf_authmode(&t->conf, MBEDTLS_SSL_VERIFY_REQUIRED);
  }
  rc = mbedtls_ssl_setup(&t->ssl, &t->conf);
  if (rc != 0) return tls_fail(t, rc, "TLS set-up");
  mbedtls_ssl_set_bio(&t->ssl, t, send_to_memory, receive_from_memory, nullptr);
  t->role = role;
  return TK_OK;
}

// Takes `length` received bytes; false when they are too many.
bool take_in(Tls *t, const uint8_t *bytes, int64_t length) {
  if (length <= 0) return true;
  if (static_cast<int64_t>(t->in.size() - t->in_at) + length > kLongestInput) return false;
  t->in.insert(t->in.end(), bytes, bytes + length);
  return true;
}

// What the engine wrote, handed out (the block itself: the caller frees it)
// and forgotten.
TKStatus hand_out_written(Tls *t, uint8_t **out, int64_t *out_length) {
  *out = nullptr;
  *out_length = 0;
  if (t->out.failed) {
    t->out.clear();
    return fail(&t->base, CIPHKIT_E_NOMEM, "no storage");
  }
  if (t->out.used == 0) return TK_OK;
  *out = t->out.data;
  *out_length = static_cast<int64_t>(t->out.used);
  t->out = Outgoing{};
  return TK_OK;
}

bool bad_input(const uint8_t *bytes, int64_t length) {
  return length < 0 || length > kLongestInput || (length > 0 && !bytes);
}

TKStatus handshake_step(Tls *t, const uint8_t *token, int64_t length, uint8_t **out, int64_t *out_length,
                        int32_t *more) {
  *more = 0;
  if (t->established) return fail(&t->base, CIPHKIT_E_STATE, "the security context is complete");
  if (!take_in(t, token, length)) return fail(&t->base, CIPHKIT_E_ARGUMENT, "the token is too long");
  const int rc = mbedtls_ssl_handshake(&t->ssl);
  if (rc == 0) {
    t->established = true;
  } else if (rc == MBEDTLS_ERR_SSL_WANT_READ || rc == MBEDTLS_ERR_SSL_WANT_WRITE) {
    *more = 1;
  } else {
    t->out.clear();
    if (rc == MBEDTLS_ERR_X509_CERT_VERIFY_FAILED) {
      char text[200];
      char reason[160];
      mbedtls_x509_crt_verify_info(reason, sizeof reason, "", mbedtls_ssl_get_verify_result(&t->ssl));
      for (char *p = reason; *p; p++)
        if (*p == '\n') *p = ' ';
      snprintf(text, sizeof text, "the server certificate is not trusted: %s", reason);
      return fail(&t->base, CIPHKIT_E_FAILED, text);
    }
    return tls_fail(t, rc, "TLS handshake");
  }
  return hand_out_written(t, out, out_length);
}

TKStatus parameter_names(CiphkitCipher *, const CiphkitText **names, int32_t *count) {
  *names = nullptr;
  *count = 0;
  return TK_OK;
}

TKStatus set_parameters(CiphkitCipher *, const CiphkitText *, const char32_t *const *, int32_t) { return TK_OK; }

TKStatus initiate(CiphkitCipher *c, const uint8_t *token, int64_t length, const char32_t *host, int64_t host_length,
                  uint8_t **out, int64_t *out_length, int32_t *more) {
  Tls *t = of(c);
  *out = nullptr;
  *out_length = 0;
  *more = 0;
  if (bad_input(token, length)) return fail(&t->base, CIPHKIT_E_ARGUMENT, "bad token length");
  if (t->role == Role::kNone) {
    std::string name;
    if (!utf8_of(host, host_length, &name) || name.empty() || name.size() > 255 ||
        name.find('\0') != std::string::npos)
      return fail(&t->base, CIPHKIT_E_ARGUMENT, "the server's host name is missing or not valid");
    if (TKStatus rc = set_up(t, Role::kClient); rc != TK_OK) return rc;
    if (int rc = mbedtls_ssl_set_hostname(&t->ssl, name.c_str()); rc != 0) return tls_fail(t, rc, "host name");
  } else if (t->role != Role::kClient) {
    return fail(&t->base, CIPHKIT_E_STATE, "the cipher is the server's");
  }
  return handshake_step(t, token, length, out, out_length, more);
}

TKStatus accept(CiphkitCipher *c, const uint8_t *token, int64_t length, uint8_t **out, int64_t *out_length,
                int32_t *more, int32_t *self_framed) {
  Tls *t = of(c);
  *out = nullptr;
  *out_length = 0;
  *more = 0;
  if (self_framed) *self_framed = 0;
  if (bad_input(token, length)) return fail(&t->base, CIPHKIT_E_ARGUMENT, "bad token length");
  if (TKStatus rc = set_up(t, Role::kServer); rc != TK_OK) return rc;
  return handshake_step(t, token, length, out, out_length, more);
}

TKStatus next_closing_token(CiphkitCipher *c, const uint8_t *, int64_t, uint8_t **token, int64_t *length, void *,
                            uint8_t *more) {
  Tls *t = of(c);
  *token = nullptr;
  *length = 0;
  if (more) *more = 0;
  if (!t->established || t->closed) return TK_OK;
  t->closed = true;
  mbedtls_ssl_close_notify(&t->ssl);
  return hand_out_written(t, token, length);
}

TKStatus protect(Tls *t, const uint8_t *in, int64_t length, uint8_t **out, int64_t *out_length) {
  *out = nullptr;
  *out_length = 0;
  if (bad_input(in, length)) return fail(&t->base, CIPHKIT_E_ARGUMENT, "bad block length");
  if (!t->established || t->closed || t->peer_closed)
    return fail(&t->base, CIPHKIT_E_STATE, "no security context to protect with");
  const int expansion = mbedtls_ssl_get_record_expansion(&t->ssl);
  const int64_t records = length == 0 ? 1 : (length + kRecordBytes - 1) / kRecordBytes;
  if (expansion > 0 && !t->out.reserve(t->out.used + static_cast<size_t>(length + records * expansion)))
    return fail(&t->base, CIPHKIT_E_NOMEM, "no storage");
  int64_t at = 0;
  while (at < length) {
    const int rc = mbedtls_ssl_write(&t->ssl, in + at, static_cast<size_t>(length - at));
    if (rc <= 0) {
      t->out.clear();
      return tls_fail(t, rc, "protecting a block");
    }
    at += rc;
  }
  return hand_out_written(t, out, out_length);
}

TKStatus wrap(CiphkitCipher *c, const uint8_t *in, int64_t length, uint8_t **out, int64_t *out_length) {
  Tls *t = of(c);
  if (!out) {
    if (length < 0 || length > kLongestInput) return fail(&t->base, CIPHKIT_E_ARGUMENT, "bad block length");
    const int expansion = t->established ? mbedtls_ssl_get_record_expansion(&t->ssl) : -1;
    if (expansion < 0) return fail(&t->base, CIPHKIT_E_STATE, "no security context to protect with");
    const int64_t records = length == 0 ? 1 : (length + kRecordBytes - 1) / kRecordBytes;
    *out_length = length + records * expansion;
    return CIPHKIT_S_SIZE;
  }
  return protect(t, in, length, out, out_length);
}

TKStatus wrap_entries(CiphkitCipher *c, int32_t count, const CiphkitEntry *entries, uint8_t **block, int64_t *length) {
  Tls *t = of(c);
  *block = nullptr;
  *length = 0;
  if (count < 0 || (count > 0 && !entries)) return fail(&t->base, CIPHKIT_E_ARGUMENT, "bad entry list");
  std::vector<uint8_t> all;
  for (int32_t i = 0; i < count; i++) {
    const auto *bytes = static_cast<const uint8_t *>(entries[i].address);
    if (bad_input(bytes, entries[i].length) ||
        static_cast<int64_t>(all.size()) + entries[i].length > kLongestInput)
      return fail(&t->base, CIPHKIT_E_ARGUMENT, "bad entry length");
    all.insert(all.end(), bytes, bytes + entries[i].length);
  }
  const TKStatus rc = protect(t, all.data(), static_cast<int64_t>(all.size()), block, length);
  wipe(all.data(), all.size());
  return rc;
}

TKStatus unwrap(CiphkitCipher *c, const uint8_t *in, int64_t length, uint8_t **out, int64_t *out_length,
                uint8_t **reply, int64_t *reply_length) {
  Tls *t = of(c);
  *out = nullptr;
  *out_length = 0;
  *reply = nullptr;
  *reply_length = 0;
  if (bad_input(in, length)) return fail(&t->base, CIPHKIT_E_ARGUMENT, "bad block length");
  if (!t->established) return fail(&t->base, CIPHKIT_E_STATE, "no security context to unprotect with");
  if (static_cast<int64_t>(t->in.size() - t->in_at) + length > kLongestInput)
    return fail(&t->base, CIPHKIT_E_ARGUMENT, "the block is too long");
  // The plain text is never longer than the records it came in (those
  // taken now, and at most one record's worth the engine already holds), so
  // one block of that size takes every record's text where the engine puts
  // it: no second copy, no growth.
  const size_t most = t->in.size() - t->in_at + static_cast<size_t>(length) + kRecordBytes;
  auto *plain = static_cast<uint8_t *>(malloc(most));
  if (!plain) return fail(&t->base, CIPHKIT_E_NOMEM, "no storage");
  t->lent = in;
  t->lent_length = static_cast<size_t>(length);
  t->lent_at = 0;
  size_t got = 0;
  TKStatus status = TK_OK;
  while (!t->peer_closed) {
    const size_t room = most - got;
    const int rc = room > 0 ? mbedtls_ssl_read(&t->ssl, plain + got, room) : MBEDTLS_ERR_SSL_WANT_READ;
    if (rc > 0) {
      got += static_cast<size_t>(rc);
      continue;
    }
    if (rc == MBEDTLS_ERR_SSL_WANT_READ || rc == MBEDTLS_ERR_SSL_WANT_WRITE) break;
    if (rc == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY || rc == 0) {
      // The partner closed: our own closing alert is the reply.
      t->peer_closed = true;
      if (!t->closed) {
        t->closed = true;
        mbedtls_ssl_close_notify(&t->ssl);
      }
      break;
    }
    status = tls_fail(t, rc, "unprotecting a block");
    break;
  }
  // The caller's block is not ours to keep: what the engine has not taken
  // waits in `in` for the next block.
  take_in(t, t->lent + t->lent_at, static_cast<int64_t>(t->lent_length - t->lent_at));
  t->lent = nullptr;
  t->lent_length = t->lent_at = 0;
  if (status == TK_OK && got > 0) {
    *out = plain;
    *out_length = static_cast<int64_t>(got);
  } else {
    give_back(plain, static_cast<int64_t>(got));
  }
  if (status == TK_OK) status = hand_out_written(t, reply, reply_length);
  if (status != TK_OK) {
    give_back(*out, *out_length);
    *out = nullptr;
    *out_length = 0;
    t->out.clear();
  }
  return status;
}

TKStatus size_query(CiphkitCipher *c, int64_t *) {
  return fail(reinterpret_cast<Cipher *>(c), CIPHKIT_E_STATE, "a TLS context cannot be handed over");
}

TKStatus import_context(CiphkitCipher *c, const uint8_t *, int64_t) {
  return fail(reinterpret_cast<Cipher *>(c), CIPHKIT_E_STATE, "a TLS context cannot be handed over");
}

TKStatus export_context(CiphkitCipher *c, const uint8_t **transfer, int64_t *length) {
  *transfer = nullptr;
  *length = 0;
  return fail(reinterpret_cast<Cipher *>(c), CIPHKIT_E_STATE, "a TLS context cannot be handed over");
}

const CiphkitCipherOps kOps = {parameter_names, set_parameters, initiate,     accept,         next_closing_token,
                               wrap,            wrap_entries,   unwrap,       size_query,     import_context,
                               error_text,      release,        export_context};

void destroy(Cipher *c) {
  Tls *t = reinterpret_cast<Tls *>(c);
  mbedtls_ssl_free(&t->ssl);
  mbedtls_ssl_config_free(&t->conf);
  mbedtls_x509_crt_free(&t->own_cert);
  mbedtls_x509_crt_free(&t->ca);
  mbedtls_pk_free(&t->key);
  mbedtls_ctr_drbg_free(&t->drbg);
  mbedtls_entropy_free(&t->entropy);
  wipe(t->in.data(), t->in.size());
  wipe(t->out.data, t->out.room);
  t->out.free_all();
  delete t;
}

}  // namespace tls


Cipher *make_tls(const std::string &name, TKHandle *kernel) {
  const int *suites = name == "TLS12-AES-GCM" ? tls::kAesGcm : name == "TLS12-CHACHA20-POLY1305" ? tls::kChaCha : nullptr;
  if (!suites) return nullptr;
  auto *t = new (std::nothrow) tls::Tls{};
  if (!t) return nullptr;
  t->base.header.ops = &tls::kOps;
  t->base.header.flags = CIPHKIT_NEEDS_CONTEXT;
  t->base.kernel = kernel;
  t->base.destroy = tls::destroy;
  t->suites = suites;
  t->role = tls::Role::kNone;
  mbedtls_ssl_init(&t->ssl);
  mbedtls_ssl_config_init(&t->conf);
  mbedtls_x509_crt_init(&t->own_cert);
  mbedtls_x509_crt_init(&t->ca);
  mbedtls_pk_init(&t->key);
  mbedtls_entropy_init(&t->entropy);
  mbedtls_ctr_drbg_init(&t->drbg);
  return &t->base;
}

}  // namespace cipherkit
