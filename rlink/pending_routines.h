// The remote link's operation-vector routines and the routines the starts
// and link allocation call. Each takes the record of its request.
#pragma once
#include <cstdint>

#include "records.h"

extern "C" {
int32_t linkalc(zyn::rlink::QLNK *link);
int32_t linkdel(zyn::rlink::QLNK *link);
int32_t convinit(zyn::rlink::QCCB *ccb);
int32_t convterm(zyn::rlink::QCCB *ccb);
int32_t msgsend(zyn::rlink::QCCB *ccb);
int32_t convrjct(zyn::rlink::QCCB *ccb);
int32_t convdesc(zyn::rlink::QCCB *ccb);
int32_t msgrecv(zyn::rlink::QCCB *ccb);
int32_t msgrepl(zyn::rlink::QCCB *ccb);
int32_t inittarg(zyn::rlink::AMCB *amcb);
int32_t initsrc(zyn::rlink::AMCB *amcb);
int32_t initpeer(zyn::rlink::AMCB *amcb);

// Routines that link allocation and the server start call.
// The break routine and sign-on scripts (break_menu.cpp, script_run.cpp).
int32_t do_break(zyn::rlink::AMCB *amcb);
int32_t do_script(zyn::rlink::QLNK *link, int32_t signon);
// Starting a partner session on this machine or on a grid
// (local_session.cpp, grid_session.cpp).
int32_t vqtzmps(zyn::rlink::AMCB *amcb, zyn::rlink::QLNK *link);
int32_t vqtzgs(zyn::rlink::AMCB *amcb, zyn::rlink::QLNK *link);
// The server side of the hello exchange on a connection whose awaited bytes
// have arrived (rlink/hello_server.cpp), one state step per call.
void read_hello(zyn::rlink::AMCB *amcb, zyn::rlink::SocketElement *element);
}
