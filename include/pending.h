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
  ZYN_PENDING_VECTOR_ROUTINES(X)

// Routines the routine vectors name whose subsystems have not built them:
// placeholders in <folder>/generated/pending_vector_routines.cpp.
#define ZYN_PENDING_VECTOR_ROUTINES(X) \
  /* generated: vector routines not built yet (tools/gen_routine_vectors.py) */ \
  X(util, wzosval) \
  /* end of generated vector routines */
