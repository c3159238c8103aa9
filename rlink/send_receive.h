// The send/receive task of an access method and the routines around it:
// one task reads every socket of the access method, accepts connections,
// steps each connection's receive state, answers pings and severs links;
// severing is also what every other part of the module uses to end a link.
#pragma once
#include <cstdint>

#include "records.h"
#include "tasks_tcb.h"

extern "C" {
// Severs a link (`how`: kSeverSendFrame, kSeverByPartner, 0 after a network
// error); a link already severed is left alone. The first failure of the
// cipher's closing exchange, else 0.
int32_t severlink(zyn::rlink::QLNK *link, int32_t how);
// The task's entry and end exit (in the AMCB as its task routine and exit).
int32_t sendrcv(void *, void *);
void sendxit(int32_t code, TCB *task);
}

namespace zyn::rlink {

// The frame header every message on a greeted link begins with.
constexpr uint32_t kFrameMagic = 0x1baa2bad;
constexpr int32_t kFrameHeaderBytes = 48;
constexpr uint16_t kFrameSever = 1025;
constexpr uint16_t kFramePing = 1026;
constexpr uint16_t kFrameSecureData = 1027;

// Receive states of a socket element.
constexpr int32_t kReceiveBetween = 0;
constexpr int32_t kReceiveHeader = 1;
constexpr int32_t kReceiveHeaderDone = 2;
constexpr int32_t kReceiveMinfo = 3;
constexpr int32_t kReceiveMinfoDone = 4;
constexpr int32_t kReceiveMessage = 5;       // a request's whole data block
constexpr int32_t kReceiveAnswer = 7;        // a reply's pieces, straight into the answer buffers
constexpr int32_t kReceiveHello = 10;
constexpr int32_t kReceiveSecureBlock = 11;  // a request's encrypted block
constexpr int32_t kReceiveSecureDone = 12;
constexpr int32_t kReceiveToken = 15;
constexpr int32_t kReceiveListenClosed = 256;
constexpr int32_t kReceiveDiscard = 666;
constexpr int32_t kReceiveTerminalIdle = 667;
constexpr int32_t kReceiveClosing = 668;  // the link's security context is being closed
constexpr int32_t kReceiveRefusal = 669;  // a failed log-on whose answer waits for its delay
constexpr int32_t kReceiveLogonCheck = 670;  // its hello waits for a log-on check

// How a link is severed: bit 1 sends the sever frame, bit 2 the partner severed it.
constexpr int32_t kSeverSendFrame = 1;
constexpr int32_t kSeverByPartner = 2;

constexpr int32_t kDiscardPiece = 200;  // bytes of a dropped request read at a time

// The clock the network-error recovery waits on; tests replace it.
using RecoveryWait = void (*)(AMCB *amcb, int32_t seconds);
void set_recovery_wait(RecoveryWait wait);

int32_t start_listen(AMCB *amcb);
int32_t stop_listen(AMCB *amcb, int32_t force);
int32_t stop_mp_listen(AMCB *amcb);
// Accepts a connection waiting on the main (child 0) or session listen
// socket; false when none was waiting.
bool newlink(AMCB *amcb, int32_t child);
int32_t getlinkcon(AMCB *amcb, WqsHandle socket, int32_t child, QLNK **link, SocketElement **element);
// One receive: 0 failed (the link is severed), 1 not complete, 2 complete,
// 3 complete with more data waiting.
int32_t readcon(SocketElement *element);
void readbogus(SocketElement *element);
// Steps the receive state machine of one ready element as far as the bytes
// waiting allow.
void serve_element(AMCB *amcb, SocketElement *element);
int32_t sever_all(AMCB *amcb);
// A severed link that kept conversations stays off the free queue until
// they are gone: once it holds none, it goes back (true).
constexpr uint32_t kLinkSevered = 2;  // bit 1 of the link's flag word
bool release_severed_link(QLNK *link);
void pinglink(QLNK *link);
void wait_and_listen(AMCB *amcb);
void close_sockets(AMCB *amcb);
int32_t addbit(AMCB *amcb, SocketElement *element, SocketElement *other);
void prntcnt();

// The send/receive task's clock (link_deadlines.cpp): the task waits for
// the gate or the first deadline of an element, whichever comes first,
// and then closes connections whose hello took too long, sends refusals
// whose delay is over, drains the queues of partners that take bytes
// again and severs links whose partners take nothing.
void note_deadline(AMCB *amcb, int64_t at_ms);
void wait_for_gate(AMCB *amcb);
void keep_deadlines(AMCB *amcb);

// The secure-data buffer of an element, sized for one token.
bool take_secure_buffer(AMCB *amcb, SocketElement *element, int64_t length);
void release_secure_buffer(SocketElement *element);
// A server session whose only link is gone ends the process in order,
// with kSessionLostExit.
constexpr int32_t kSessionLostExit = 44;
void end_server_session(AMCB *amcb, const char *text);
// Sends `count` bytes on the element (vqtzwr); the element's send pointer
// and count are clear again on return.
int32_t write_bytes(SocketElement *element, const void *bytes, int64_t count);
// Sends the 184 bytes of a prepared hello on the element.
int32_t send_hello(SocketElement *element, const uint8_t *hello);

}  // namespace zyn::rlink
