// The access method's entry, its end, the role terminators, the REB's exit
// routine and the routines that add link elements and conversation control
// blocks. The other operation-vector routines are declared in
// pending_routines.h of this folder.
#pragma once
#include <cstdint>

#include "records.h"
#include "rlink_access_method.h"
#include "tasks_reb.h"

extern "C" {
// The component entry: builds the AMCB and stores it through the parameter
// block; on failure everything made is released and nothing is stored.
int32_t zynrlnk(void *ignored, RlinkParameterBlock *parameters);
}

namespace zyn::rlink {

int32_t tcptrm(AMCB *amcb);
int32_t termtarg(AMCB *amcb);
int32_t termsrc(AMCB *amcb);
int32_t termpeer(AMCB *amcb);
void rebxit(REB *reb);
int32_t linkexp(AMCB *amcb);
int32_t convexp(AMCB *amcb);
int32_t linkcomp(void *request);

// The operation vector of the table, into the AMCB.
void fill_vector(AMCB *amcb);

}  // namespace zyn::rlink
