// The terminal of sign-on scripts: a telnet connection to the remote host
// that the script opens, types to and reads from character by character,
// with the telnet option negotiation, scrambled or enciphered typing when
// the host asks for it, and the announcement lines of a started partner
// session, which tell the link where to connect.
#pragma once
#include <cstdint>

#include "records.h"
#include "script_control_block.h"

namespace zyn::rlink {

// Telnet bytes.
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSubBegin = 250;
constexpr uint8_t kGoAhead = 249;
constexpr uint8_t kSubEnd = 240;
constexpr uint8_t kOptionEcho = 1;
constexpr uint8_t kOptionSuppressGoAhead = 3;
constexpr uint8_t kOptionTerminalType = 24;
constexpr uint8_t kTerminalTypeIs = 0;
constexpr uint8_t kTerminalTypeSend = 1;
// The remote link's private options.
constexpr uint8_t kOptionOnlyLink = 251;
constexpr uint8_t kOptionCiphers = 252;
constexpr uint8_t kOptionSignOn = 253;
constexpr uint8_t kOptionScrambled = 254;

// The host's challenge a scrambled or enciphered line starts with.
constexpr int32_t kChallengeBytes = sizeof SocketElement::challenge;

// Trace flag of the terminal's reads (of the control block and the link).
constexpr uint64_t kTraceTerminal = 0x80;

// The terminal options' third byte.
constexpr int32_t kTerminalOptionByte = 2;
constexpr uint8_t kTerminalEcho = 0x10;
constexpr uint8_t kTerminalSuppressGoAhead = 0x20;
constexpr uint8_t kTerminalType = 0x40;
constexpr uint8_t kTerminalPromptGoAhead = 0x80;

// Socket-element flags of a terminal or sign-on connection.
constexpr int32_t kElementScrambled = 2;
constexpr int32_t kElementSignOnOption = 4;
constexpr int32_t kElementCiphers = 8;
// The host offered ciphers on this connection (DO 252); it stays when the
// offer comes to nothing, so that scrambling after it is known as such.
constexpr int32_t kElementCiphersOffered = 0x200;
// The host took the echo (WILL ECHO, until WONT ECHO): what is typed does
// not come back as it is, as when a host asks for a password.
constexpr int32_t kElementHostEchoes = 0x400;

// vqtztpr's answer when the bytes end inside a subnegotiation: nothing of
// it is eaten; the caller waits for more bytes.
constexpr int32_t kTelnetPartial = 1;
constexpr int32_t kTelnetReplyRoom = 255;

// What the terminal shares with the script that drives it: the script
// module's control block.
using ScriptContext = ::ScriptControlBlock;
inline AMCB *script_amcb(const ScriptContext *context) { return static_cast<AMCB *>(context->amcb); }
inline QLNK *script_link(const ScriptContext *context) { return static_cast<QLNK *>(context->link); }

// The script parameter names by index.
constexpr int32_t kScriptParameters = 26;
constexpr int32_t kParameterEopchar = 18;
extern const char *const kScriptParameterNames[kScriptParameters];

}  // namespace zyn::rlink

extern "C" {
int32_t vqtopen(zyn::rlink::ScriptContext *context);
int32_t vqttype(zyn::rlink::ScriptContext *context, const char *text);
int32_t vqtread(zyn::rlink::ScriptContext *context, int32_t timeout, int32_t *timed_out);
int32_t vqtparm(zyn::rlink::ScriptContext *context, int32_t index, double value);
// Refills the link's line buffer from the terminal connection; `timeout` in
// seconds (negative: the longest wait, 0: only looks).
int32_t readtelnet(zyn::rlink::AMCB *amcb, zyn::rlink::QLNK *link, zyn::rlink::SocketElement *element,
                   int32_t timeout, int32_t *timed_out);
// Answers the telnet commands at the start of `bytes` (which starts with
// IAC): `options` the terminal options (their third byte), *eaten the
// command bytes taken, the replies in `reply` (kTelnetReplyRoom bytes),
// element flags set through `flags`; it stops at IAC IAC (a data byte).
// A command that lacks only its option byte is completed from the element
// when one is given. 0, kTelnetPartial (the commands eaten were answered;
// the rest is incomplete), or the code of a failed read.
int32_t vqtztpr(zyn::rlink::SocketElement *element, const uint8_t *options, const uint8_t *bytes, int32_t length,
                int32_t *eaten, uint8_t *reply, int32_t *reply_length, int32_t *flags);
}
