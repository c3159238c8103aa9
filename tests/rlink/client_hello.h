// A client's hello as a test client sends it: magic, tag, version and
// header length as a client writes them, status 0, the maximum message
// length and client flags given, every other field blank.
#pragma once
#include <cstring>
#include <string>

#include "hello_record.h"

namespace rlinktest {

inline std::string client_hello(uint32_t max_message, uint32_t client_flags) {
  using namespace zyn::rlink;
  LinkHello h;
  blank_hello(&h);
  h.magic = kHelloMagic;
  memcpy(h.tag, kHelloTag, sizeof h.tag);
  h.version = kHelloVersion;
  h.header_length = kHelloHeaderLength;
  h.status = 0;
  h.max_message = max_message;
  h.client_flags = client_flags;
  std::string hello(kHelloBytes, '\0');
  put_hello(h, reinterpret_cast<uint8_t *>(hello.data()));
  return hello;
}

}  // namespace rlinktest
