// The supervisor area: the global control block and most service blocks,
// carved out of one zero-filled area in the supervisor thread's first frame
// so that they need no allocation and never move.
#pragma once
#include <cstdint>

#include "codegen_services.h"
#include "extio_services.h"
#include "base_gcb.h"
#include "libio_services.h"
#include "memory_services.h"
#include "options_display.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "boot_supervisor.h"
#include "tasks_services.h"
#include "util_services.h"

// Bytes of an image descriptor (PIDB).
constexpr int kPidbBytes = 256;
static_assert(sizeof(PIDB) <= kPidbBytes);

// The blocks in the order in which the area lays them out.
struct SupervisorArea {
  DisplayBlock display;
  uint64_t reserved3[3];
  VM_GCB memory;
  VAGC supervisor;
  ExtensionBlock extensions;
  TaskManagerBlock tasks;
  VC_GCB libio;
  ExtioBlock extio;
  hc_state host_libio;
  hx_state host_extio;
  WgControl codegen;
  OptionBlock options;
  VZ_GCB utility;
  TranscodingBlock transcoding;
  alignas(16) uint8_t main_tcb[kMainTcbBytes];
  alignas(16) uint8_t message_cache[kMessageCacheBytes];
  alignas(16) uint8_t host_reb[kHostRebBytes];
  MessageVector message_vector;
  ImageManagerBlock images;
  void *dest_table[kDestinations];
  alignas(16) uint8_t own_pidb[kPidbBytes];
  void *pidb_table[kDestinations];
  char dest_names[kDestinations][8];
  // The demand-load vector and behind it hidmand again up to the last slot a
  // call tag can name, so no slot of an unserved destination leads elsewhere.
  void *demand_load[kDemandLoadAreaWords];
  uint64_t reserved13[13];
  uint8_t byte_tables[5][256];
  uint8_t trace_classes[136];
  TraceStream trace_stream;
  GCB gcb;
};

// Lays out a zeroed area: every block's address in the GCB, the byte tables
// in the utility block, the three buffers in the task-manager block.
void vv_layout_area(SupervisorArea *area);

// Fills the hook tables of the lower layers with the services above them
// (neighbours.cpp); called before any service starts.
extern "C" void vv_fill_neighbours(void);
// The encoding services' hooks, filled by vv_fill_neighbours.
extern "C" void vv_fill_transcoding_neighbours(void);
