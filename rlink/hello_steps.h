// The server side of the hello runs one step per arrival; these helpers are
// shared by its files (hello_server.cpp, daemon_message.cpp).
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

// Hello states of the message a locally started session sends back.
constexpr int32_t kDaemonPrefixStep = 1;
constexpr int32_t kDaemonTextStep = 2;
// Hello states of the cipher exchange.
constexpr int32_t kCipherChoiceStep = 9;
constexpr int32_t kTokenPrefixStep = 10;
constexpr int32_t kTokenStep = 11;
constexpr int32_t kBlockPrefixStep = 12;
constexpr int32_t kBlockStep = 13;
constexpr int64_t kSmallestHelloBuffer = 8;
constexpr uint32_t kSecurityAuthenticate = 1;  // security flag: users are verified

// A call-trace line on the element's trace.
void hello_trace(const SocketElement *element, const char *line);
void free_hello(AMCB *amcb, SocketElement *element);
// Ends the connection: the link, if any, is severed without a frame and
// given back.
void close_hello(AMCB *amcb, SocketElement *element);
// A fresh hello buffer of `bytes` (at least kSmallestHelloBuffer) armed
// for `count` of them; false without storage.
bool rearm(AMCB *amcb, SocketElement *element, int64_t bytes, int64_t count);

// A failed log-on's answer (the pieces, copied) is sent once the delay of
// TCPLOGONDELAY is over, longer for a peer address that keeps failing;
// then the connection is closed. Without a delay it goes at once.
void refuse_later(AMCB *amcb, SocketElement *element, const WqsPiece *pieces, int32_t count);
// The delay for one more failure from `address` (IPv4, host order), which
// it counts; 0 when failures are answered at once.
int64_t refusal_delay(AMCB *amcb, uint32_t address);
// How long the next check of a log-on from `address` waits after a refusal:
// the delay its next failure would get; 0 when failures are answered at once.
int64_t logon_pause(AMCB *amcb, uint32_t address);
// The delay is over: the answer goes, and the connection is closed.
void send_due_refusal(AMCB *amcb, SocketElement *element);

// The exchange is over unless an exchange vector follows.
void finish_hello(AMCB *amcb, SocketElement *element);

// The cipher exchange: the offer sent after the answer (status 80 or 81),
// the client's choice (state 9), a token's or block's prefix (states 10 and
// 12, `next` the state that reads what it announces), a context token
// (state 11; `token` false: none, entered from the choice) and the
// credential block (state 13).
void offer_ciphers(AMCB *amcb, SocketElement *element);
void cipher_choice_step(AMCB *amcb, SocketElement *element);
void token_prefix_step(AMCB *amcb, SocketElement *element, int32_t next);
void accept_step(AMCB *amcb, SocketElement *element, bool token);
void credential_block_step(AMCB *amcb, SocketElement *element);
// A connection made during start-up (the handed-down socket) whose cipher
// builds a context of its own: true when there is one to build anew with
// the client, which renew_context then starts (the accept step without a
// token, on a cipher made anew from its name).
bool renews_context(const SocketElement *element);
void renew_context(AMCB *amcb, SocketElement *element);

// The 8-byte prefix (length, client number) and the text of the message a
// locally started session sends when it has connected back.
void daemon_prefix_step(AMCB *amcb, SocketElement *element);
void daemon_text_step(AMCB *amcb, SocketElement *element);

}  // namespace zyn::rlink
