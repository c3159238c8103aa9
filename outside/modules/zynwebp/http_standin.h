// The run state of the HTTP publishing stand-in, which word 17 of the
// extension block names while its server runs; tests read the port there.
#pragma once
#include <pthread.h>

#include <cstdint>

struct HttpRunState {
  int32_t port;        // the loopback port served
  int32_t listener;    // listening socket
  int32_t wake[2];     // pipe: a byte on wake[1] stops the server thread
  int32_t served;      // requests answered so far
  int32_t accept_failures;  // accepts refused for want of descriptors or memory
  int32_t accepted;    // connections accepted so far
  pthread_t thread;
};
