// Supervisor entry points the start-up already calls; listed in
// include/pending.h until their services are built. None is pending now.
