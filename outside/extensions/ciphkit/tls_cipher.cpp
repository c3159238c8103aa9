// The algorithms with a security context of their own: TLS 1.2 with an
// ephemeral elliptic-curve key exchange, over memory instead of a socket.
// Context tokens are the handshake records one step writes; protected
// blocks are application-data records. The server's certificate, key and
// key password come from the kernel registry's SSL settings (SSLCERTLOC,
// SSLPVTKEYLOC, SSLPVTKEYPASS); the client requires a server certificate
// that chains to SSLCALISTLOC (a file or a folder) and names the host it
// was given.
#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "cipher_base.h"
#include "trusted_file.h"

namespace cipherkit {
namespace tls {

constexpr char kAesGcm[] =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:"
    "ECDHE-RSA-AES128-GCM-SHA256";
constexpr char kChaCha[] = "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
// Records of one protected block: at most this much text each, and at most
// this much more on the wire (header 5, explicit nonce 8, tag 16).
constexpr size_t kRecordBytes = 16384;
constexpr int64_t kRecordExpansion = 29;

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
  const char *suites;
  Role role;
  bool established;
  bool closed;       // our closing alert went out
  bool peer_closed;  // the partner's came in
  SSL_CTX *ctx;
  SSL *ssl;
  std::vector<uint8_t> in;  // received, not yet taken by the engine
  size_t in_at;
  // The caller's block during one unwrap, read in place after `in`; what the
  // engine leaves of it moves to `in` before the unwrap returns.
  const uint8_t *lent;
  size_t lent_length, lent_at;
  Outgoing out;  // written by the engine, not yet handed out
};

Tls *of(CiphkitCipher *c) { return reinterpret_cast<Tls *>(c); }

// ---- The engine's transport: a BIO over the cipher's memory ---------------

int memory_write(BIO *b, const char *bytes, size_t length, size_t *written) {
  auto *t = static_cast<Tls *>(BIO_get_data(b));
  BIO_clear_retry_flags(b);
  if (!t->out.append(reinterpret_cast<const uint8_t *>(bytes), length)) return 0;
  *written = length;
  return 1;
}

int memory_read(BIO *b, char *bytes, size_t length, size_t *read) {
  auto *t = static_cast<Tls *>(BIO_get_data(b));
  BIO_clear_retry_flags(b);
  const size_t left = t->in.size() - t->in_at;
  size_t n = 0;
  if (left > 0) {
    n = std::min(length, left);
    memcpy(bytes, t->in.data() + t->in_at, n);
    t->in_at += n;
    if (t->in_at == t->in.size()) {
      t->in.clear();
      t->in_at = 0;
    }
  } else if (t->lent_at < t->lent_length) {
    n = std::min(length, t->lent_length - t->lent_at);
    memcpy(bytes, t->lent + t->lent_at, n);
    t->lent_at += n;
  } else {
    BIO_set_retry_read(b);
    return 0;
  }
  *read = n;
  return 1;
}

long memory_control(BIO *, int command, long, void *) {
  // Writes land at once; nothing else is asked of a memory transport.
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int memory_create(BIO *b) {
  BIO_set_init(b, 1);
  return 1;
}

BIO_METHOD *g_memory_method = nullptr;

void make_memory_method() {
  BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zyn cipher memory");
  if (!m) return;
  BIO_meth_set_write_ex(m, memory_write);
  BIO_meth_set_read_ex(m, memory_read);
  BIO_meth_set_ctrl(m, memory_control);
  BIO_meth_set_create(m, memory_create);
  g_memory_method = m;
}

BIO_METHOD *memory_method() {
  static std::once_flag once;
  std::call_once(once, make_memory_method);
  return g_memory_method;
}

// ---- Failures --------------------------------------------------------------

TKStatus tls_fail(Tls *t, const char *what) {
  char text[200];
  char reason[160] = "no reason given";
  if (const unsigned long code = ERR_peek_last_error(); code != 0) ERR_error_string_n(code, reason, sizeof reason);
  ERR_clear_error();
  snprintf(text, sizeof text, "%s: %s", what, reason);
  return fail(&t->base, CIPHKIT_E_FAILED, text);
}

bool is_folder(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The longest private key and certificate-authority file read.
constexpr size_t kLongestKey = 1 << 20;
constexpr size_t kLongestAuthorities = 16 << 20;

// A password callback that only ever answers the password it was given (or
// none): the engine never asks on a terminal.
int given_password(char *into, int size, int, void *password) {
  const auto *p = static_cast<const std::string *>(password);
  if (!p || size <= 0 || p->size() > static_cast<size_t>(size)) return 0;
  memcpy(into, p->data(), p->size());
  return static_cast<int>(p->size());
}

// Every certificate of the PEM text `bytes` added to the store; the number
// added.
int add_certificates(X509_STORE *store, const std::string &bytes) {
  BIO *b = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  if (!b) return 0;
  int added = 0;
  while (X509 *cert = PEM_read_bio_X509(b, nullptr, given_password, nullptr)) {
    if (X509_STORE_add_cert(store, cert) == 1) added++;
    X509_free(cert);
  }
  BIO_free(b);
  ERR_clear_error();  // the end of the text reads as an error
  return added;
}

struct Authorities {
  X509_STORE *store;
  int added;
};

// A folder may hold files that are no certificates: each one that parses
// joins the store.
bool take_authorities(void *context, const std::string &bytes) {
  auto *a = static_cast<Authorities *>(context);
  a->added += add_certificates(a->store, bytes);
  return true;
}

// The authorities of a file or a folder no other user can change.
TKStatus read_authorities(Tls *t, const std::string &ca) {
  std::string why;
  Authorities a{SSL_CTX_get_cert_store(t->ctx), 0};
  if (is_folder(ca)) {
    if (!read_trusted_folder(ca, kLongestAuthorities, take_authorities, &a, &why))
      return fail(&t->base, CIPHKIT_E_FAILED, ("the certificate authorities cannot be trusted: " + why).c_str());
  } else {
    std::string bytes;
    if (!read_trusted_file(ca, Trust::kAuthority, kLongestAuthorities, &bytes, &why))
      return fail(&t->base, CIPHKIT_E_FAILED, ("the certificate authorities cannot be trusted: " + why).c_str());
    a.added = add_certificates(a.store, bytes);
  }
  if (a.added == 0) return fail(&t->base, CIPHKIT_E_FAILED, "reading the certificate authorities: no certificate found");
  return TK_OK;
}

// The server's private key from a file that is its owner's alone.
TKStatus read_private_key(Tls *t, const std::string &path, const std::string *password) {
  std::string bytes, why;
  if (!read_trusted_file(path, Trust::kSecret, kLongestKey, &bytes, &why))
    return fail(&t->base, CIPHKIT_E_FAILED, ("the private key cannot be trusted: " + why).c_str());
  BIO *b = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  EVP_PKEY *key = b ? PEM_read_bio_PrivateKey(b, nullptr, given_password, const_cast<std::string *>(password)) : nullptr;
  BIO_free(b);
  wipe(&bytes);
  if (!key) return tls_fail(t, "reading the private key");
  const int used = SSL_CTX_use_PrivateKey(t->ctx, key);
  EVP_PKEY_free(key);
  if (used != 1) return tls_fail(t, "the server certificate and key");
  if (SSL_CTX_check_private_key(t->ctx) != 1) return tls_fail(t, "the server certificate and key");
  return TK_OK;
}

// The server's certificate (and any chain after it) from SSLCERTLOC: public,
// so read as it is.
TKStatus read_certificate(Tls *t, const std::string &path) {
  if (SSL_CTX_use_certificate_chain_file(t->ctx, path.c_str()) != 1)
    return tls_fail(t, ("reading the server certificate " + path).c_str());
  return TK_OK;
}

// The engine set up for `role` on first use; 0 or a failure status.
TKStatus set_up(Tls *t, Role role) {
  if (t->role == role) return TK_OK;
  if (t->role != Role::kNone) return fail(&t->base, CIPHKIT_E_STATE, "the cipher already has the other role");
  ERR_clear_error();
  // The host's configuration file is not read: the algorithm says what it
  // speaks, the same on every host.
  OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  BIO_METHOD *method = memory_method();
  if (!method) return tls_fail(t, "TLS set-up");
  t->ctx = SSL_CTX_new(role == Role::kServer ? TLS_server_method() : TLS_client_method());
  if (!t->ctx) return tls_fail(t, "TLS set-up");
  if (SSL_CTX_set_min_proto_version(t->ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(t->ctx, TLS1_2_VERSION) != 1 || SSL_CTX_set_cipher_list(t->ctx, t->suites) != 1)
    return tls_fail(t, "TLS defaults");
  // No session outlives its link; renegotiation is refused.
  SSL_CTX_set_options(t->ctx, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  SSL_CTX_set_session_cache_mode(t->ctx, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_default_passwd_cb(t->ctx, given_password);
  SSL_CTX_set_default_passwd_cb_userdata(t->ctx, nullptr);
  if (role == Role::kServer) {
    std::string cert, key, password;
    if (!registry_text(t->base.kernel, U"SSLCERTLOC", &cert))
      return fail(&t->base, CIPHKIT_E_FAILED, "SSLCERTLOC names no server certificate");
    if (!registry_text(t->base.kernel, U"SSLPVTKEYLOC", &key))
      return fail(&t->base, CIPHKIT_E_FAILED, "SSLPVTKEYLOC names no private key");
    const bool with_password = registry_text(t->base.kernel, U"SSLPVTKEYPASS", &password);
    TKStatus read = read_certificate(t, cert);
    if (read == TK_OK) read = read_private_key(t, key, with_password ? &password : nullptr);
    wipe(&password);
    if (read != TK_OK) return read;
    SSL_CTX_set_verify(t->ctx, SSL_VERIFY_NONE, nullptr);
  } else {
    std::string ca;
    if (!registry_text(t->base.kernel, U"SSLCALISTLOC", &ca))
      return fail(&t->base, CIPHKIT_E_FAILED, "SSLCALISTLOC names no certificate authority");
    if (const TKStatus read = read_authorities(t, ca); read != TK_OK) return read;
    SSL_CTX_set_verify(t->ctx, SSL_VERIFY_PEER, nullptr);
  }
  t->ssl = SSL_new(t->ctx);
  BIO *bio = t->ssl ? BIO_new(method) : nullptr;
  if (!bio) return tls_fail(t, "TLS set-up");
  BIO_set_data(bio, t);
  SSL_set_bio(t->ssl, bio, bio);  // the engine owns the one BIO both ways
  if (role == Role::kServer)
    SSL_set_accept_state(t->ssl);
  else
    SSL_set_connect_state(t->ssl);
  t->role = role;
  return TK_OK;
}

// The client checks the server's certificate against `name`: a host name
// (also sent as the server name) or an address.
TKStatus expect_host(Tls *t, const std::string &name) {
  in6_addr address;
  const bool literal =
      inet_pton(AF_INET, name.c_str(), &address) == 1 || inet_pton(AF_INET6, name.c_str(), &address) == 1;
  X509_VERIFY_PARAM *param = SSL_get0_param(t->ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  const int rc = literal ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str())
                         : X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size());
  if (rc != 1 || (!literal && SSL_set_tlsext_host_name(t->ssl, name.c_str()) != 1)) return tls_fail(t, "host name");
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
  ERR_clear_error();
  const int rc = SSL_do_handshake(t->ssl);
  if (rc == 1) {
    t->established = true;
  } else if (const int why = SSL_get_error(t->ssl, rc); why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
    *more = 1;
  } else {
    t->out.clear();
    if (const long verified = SSL_get_verify_result(t->ssl); t->role == Role::kClient && verified != X509_V_OK) {
      char text[200];
      snprintf(text, sizeof text, "the server certificate is not trusted: %s",
               X509_verify_cert_error_string(verified));
      ERR_clear_error();
      return fail(&t->base, CIPHKIT_E_FAILED, text);
    }
    return tls_fail(t, "TLS handshake");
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
    if (TKStatus rc = expect_host(t, name); rc != TK_OK) return rc;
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
  ERR_clear_error();
  SSL_shutdown(t->ssl);
  ERR_clear_error();
  return hand_out_written(t, token, length);
}

int64_t records_of(int64_t length) { return length == 0 ? 1 : (length + kRecordBytes - 1) / kRecordBytes; }

TKStatus protect(Tls *t, const uint8_t *in, int64_t length, uint8_t **out, int64_t *out_length) {
  *out = nullptr;
  *out_length = 0;
  if (bad_input(in, length)) return fail(&t->base, CIPHKIT_E_ARGUMENT, "bad block length");
  if (!t->established || t->closed || t->peer_closed)
    return fail(&t->base, CIPHKIT_E_STATE, "no security context to protect with");
  if (!t->out.reserve(t->out.used + static_cast<size_t>(length + records_of(length) * kRecordExpansion)))
    return fail(&t->base, CIPHKIT_E_NOMEM, "no storage");
  ERR_clear_error();
  if (length > 0) {
    size_t written = 0;
    if (SSL_write_ex(t->ssl, in, static_cast<size_t>(length), &written) != 1 ||
        written != static_cast<size_t>(length)) {
      t->out.clear();
      return tls_fail(t, "protecting a block");
    }
  }
  return hand_out_written(t, out, out_length);
}

TKStatus wrap(CiphkitCipher *c, const uint8_t *in, int64_t length, uint8_t **out, int64_t *out_length) {
  Tls *t = of(c);
  if (!out) {
    if (length < 0 || length > kLongestInput) return fail(&t->base, CIPHKIT_E_ARGUMENT, "bad block length");
    if (!t->established) return fail(&t->base, CIPHKIT_E_STATE, "no security context to protect with");
    *out_length = length + records_of(length) * kRecordExpansion;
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

// The partner closed: our own closing alert is the reply.
void partner_closed(Tls *t) {
  t->peer_closed = true;
  if (!t->closed) {
    t->closed = true;
    SSL_shutdown(t->ssl);
  }
  ERR_clear_error();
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
  ERR_clear_error();
  while (!t->peer_closed && got < most) {
    size_t n = 0;
    const int rc = SSL_read_ex(t->ssl, plain + got, most - got, &n);
    if (rc == 1) {
      got += n;
      continue;
    }
    const int why = SSL_get_error(t->ssl, rc);
    if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) break;
    if (why == SSL_ERROR_ZERO_RETURN) {
      partner_closed(t);
      break;
    }
    status = tls_fail(t, "unprotecting a block");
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
  SSL_free(t->ssl);  // its BIO too
  SSL_CTX_free(t->ctx);
  ERR_clear_error();
  wipe(t->in.data(), t->in.size());
  wipe(t->out.data, t->out.room);
  t->out.free_all();
  delete t;
}

}  // namespace tls


Cipher *make_tls(const std::string &name, TKHandle *kernel) {
  const char *suites = name == "TLS12-AES-GCM" ? tls::kAesGcm : name == "TLS12-CHACHA20-POLY1305" ? tls::kChaCha : nullptr;
  if (!suites) return nullptr;
  auto *t = new (std::nothrow) tls::Tls{};
  if (!t) return nullptr;
  t->base.header.ops = &tls::kOps;
  t->base.header.flags = CIPHKIT_NEEDS_CONTEXT;
  t->base.kernel = kernel;
  t->base.destroy = tls::destroy;
  t->suites = suites;
  t->role = tls::Role::kNone;
  return &t->base;
}

}  // namespace cipherkit
