// The server side of the hello runs one step per arrival; these helpers are
// shared by its files (hello_server.cpp, daemon_message.cpp).
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

// Hello states of the message a locally started session sends back.
constexpr int32_t kDaemonPrefixStep = 1;
constexpr int32_t kDaemonTextStep = 2;
constexpr int64_t kSmallestHelloBuffer = 8;

// A call-trace line on the element's trace.
void hello_trace(const SocketElement *element, const char *line);
void free_hello(AMCB *amcb, SocketElement *element);
// Ends the connection: the link, if any, is severed without a frame and
// given back.
void close_hello(AMCB *amcb, SocketElement *element);
// A fresh hello buffer of `bytes` (at least kSmallestHelloBuffer) armed
// for `count` of them; false without storage.
bool rearm(AMCB *amcb, SocketElement *element, int64_t bytes, int64_t count);

// The 8-byte prefix (length, client number) and the text of the message a
// locally started session sends when it has connected back.
void daemon_prefix_step(AMCB *amcb, SocketElement *element);
void daemon_text_step(AMCB *amcb, SocketElement *element);

}  // namespace zyn::rlink
