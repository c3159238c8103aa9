// Entry points that the start-up sequence or other services already call but
// whose service is not built yet. Each is defined in its own subsystem's
// folder as the least that lets callers run (success, nothing done) and is
// listed here with its subsystem. Building a service removes its lines.
//
// X(subsystem folder, entry point)
#pragma once

#define ZYN_PENDING_ENTRY_POINTS(X) \
  /* supervisor: small host services, traces, communications, images */ \
  /* task manager */     \
  /* external file I/O */ \
  /* remote link: the operation vector's link deletion, conversation and */ \
  /* message routines, the cipher routines and the sign-on dialogue */ \
  X(rlink, linkdel) \
  X(rlink, convinit) \
  X(rlink, convterm) \
  X(rlink, msgsend) \
  X(rlink, convrjct) \
  X(rlink, convdesc) \
  X(rlink, msgrecv) \
  X(rlink, msgrepl) \
  X(rlink, newCipher) \
  X(rlink, encrbuf) \
  X(rlink, getalg) \
  X(rlink, setEAMParms) \
  /* the message-service texts */ \
  X(rlink, parameter_message) \
  ZYN_PENDING_VECTOR_ROUTINES(X)

// Routines the routine vectors name whose subsystems have not built them:
// placeholders in <folder>/generated/pending_vector_routines.cpp.
#define ZYN_PENDING_VECTOR_ROUTINES(X) \
  /* generated: vector routines not built yet (tools/gen_routine_vectors.py) */ \
  X(util, wzosval) \
  /* end of generated vector routines */
