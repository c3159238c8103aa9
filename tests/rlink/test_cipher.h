// A cipher for tests only, plainly not a real one: its context is one
// fixed token each way ("TCI1" from the initiator, "TCA1" back; later
// "TCRQ" is answered "TCRA"), and a protected block is "XW" and the bytes
// XORed with 0xA5. Closing a context that stands sends "TCCQ" and expects
// "TCCA"; one never built, or closed by the partner first (its "TCCQ" taken
// and answered), closes with no token. It lets the
// hello's cipher steps run end to end and shows that credentials never
// cross in their own form. Every cipher made is counted until destroyed.
#pragma once
#include <cstring>

#include "cipher.h"
#include "rc_comms.h"

namespace rlinktest {

struct TestCipher : zyn::rlink::LinkCipher {
  int round = 0;
  bool closing = false;  // our closing token went out
  bool closed = false;   // the context is closed (by either end)
};

inline int test_ciphers_alive = 0;
inline int test_closing_tokens = 0;     // closing tokens given to send
inline int test_closings_answered = 0;  // of those, answered by the partner
constexpr char kTestCipherName[] = "TESTXOR";

inline void test_cipher_give(zyn::rlink::CipherBytes *out, const void *bytes, int64_t length) {
  out->bytes = new uint8_t[length];
  out->length = length;
  memcpy(out->bytes, bytes, static_cast<size_t>(length));
}

inline const zyn::rlink::CipherOps kTestCipherOps = {
    [](zyn::rlink::LinkCipher *c) {
      delete static_cast<TestCipher *>(c);
      test_ciphers_alive--;
    },
    [](zyn::rlink::LinkCipher *c, const uint8_t *token, int64_t length, const char *, zyn::rlink::CipherBytes *out,
       bool *again) -> int32_t {
      auto *t = static_cast<TestCipher *>(c);
      if (t->round == 0 && !token) {
        t->round = 1;
        test_cipher_give(out, "TCI1", 4);
        *again = true;
        return 0;
      }
      if (t->round == 1 && length == 4 && memcmp(token, "TCA1", 4) == 0) {
        t->round = 2;
        *again = false;
        return 0;
      }
      return 1;
    },
    [](zyn::rlink::LinkCipher *c, const uint8_t *token, int64_t length, zyn::rlink::CipherBytes *out,
       bool *again) -> int32_t {
      auto *t = static_cast<TestCipher *>(c);
      if (t->round == 0 && !token) {
        t->round = 1;
        *again = true;
        return 0;
      }
      if (t->round == 1 && length == 4 && memcmp(token, "TCI1", 4) == 0) {
        t->round = 2;
        test_cipher_give(out, "TCA1", 4);
        *again = false;
        return 0;
      }
      return 1;
    },
    [](zyn::rlink::LinkCipher *, const uint8_t *in, int64_t length, zyn::rlink::CipherBytes *out) -> int32_t {
      out->bytes = new uint8_t[length + 2];
      out->length = length + 2;
      out->bytes[0] = 'X';
      out->bytes[1] = 'W';
      for (int64_t i = 0; i < length; i++) out->bytes[i + 2] = in[i] ^ 0xA5;
      return 0;
    },
    [](zyn::rlink::LinkCipher *c, const uint8_t *in, int64_t length, zyn::rlink::CipherBytes *data,
       zyn::rlink::CipherBytes *reply) -> int32_t {
      // A context token of the established context: "TCRQ" asks for "TCRA";
      // the partner's closing token "TCCQ" closes it and is answered.
      if (length == 4 && memcmp(in, "TCRQ", 4) == 0) {
        test_cipher_give(reply, "TCRA", 4);
        return 0;
      }
      if (length == 4 && memcmp(in, "TCCQ", 4) == 0) {
        static_cast<TestCipher *>(c)->closed = true;
        test_cipher_give(reply, "TCCA", 4);
        return 0;
      }
      if (length < 2 || in[0] != 'X' || in[1] != 'W') return 1;
      data->bytes = new uint8_t[length - 2];
      data->length = length - 2;
      for (int64_t i = 2; i < length; i++) data->bytes[i - 2] = in[i] ^ 0xA5;
      return 0;
    },
    [](zyn::rlink::LinkCipher *, zyn::rlink::CipherBytes *bytes) { delete[] bytes->bytes; },
    [](zyn::rlink::LinkCipher *c, const uint8_t *answer, int64_t length, zyn::rlink::CipherBytes *out,
       bool *more) -> int32_t {
      auto *t = static_cast<TestCipher *>(c);
      *more = false;
      if (!answer) {
        if (t->closed || t->round != 2) return 0;  // no context stands: nothing to close
        t->closing = true;
        test_closing_tokens++;
        test_cipher_give(out, "TCCQ", 4);
        *more = true;
        return 0;
      }
      if (!t->closing || length != 4 || memcmp(answer, "TCCA", 4) != 0) return 1;
      t->closed = true;
      test_closings_answered++;
      return 0;
    },
};

inline int32_t make_test_cipher(zyn::rlink::AMCB *, const char *name, int32_t length, zyn::rlink::LinkCipher **cipher) {
  if (length != sizeof kTestCipherName - 1 || memcmp(name, kTestCipherName, static_cast<size_t>(length)) != 0)
    return RC_RLINK_NO_CIPHER;
  auto *c = new TestCipher;
  c->ops = &kTestCipherOps;
  c->flags = zyn::rlink::kCipherNeedsContext;
  test_ciphers_alive++;
  *cipher = c;
  return 0;
}

}  // namespace rlinktest
