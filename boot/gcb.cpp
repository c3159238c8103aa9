// The global control block: laid out by vvmain, published through the
// anchors (which live in the base library).
#include <cstring>

#include "supervisor_area.h"

extern "C" {
void vvvsgcb(GCB *gcb) { v_global_gcb_anchor = gcb; }
void vvvspidb(void *pidb) { v_global_pidb_anchor = pidb; }
void vvvsgp(GCB *gcb, void *pidb) {
  vvvsgcb(gcb);
  vvvspidb(pidb);
}
}

// Links the area's blocks together. The pointers lead into the area itself, so it must not be
// copied or moved afterwards.
void vv_layout_area(SupervisorArea *a) {
  GCB &g = a->gcb;
  g.display_block = &a->display;
  g.reserved_area3 = a->reserved3;
  g.vm_gcb = &a->memory;
  g.vagc = &a->supervisor;
  g.extension_block = &a->extensions;
  g.task_block = &a->tasks;
  g.vc_gcb = &a->libio;
  g.extio_block = &a->extio;
  g.host_libio_block = &a->host_libio;
  g.host_extio_block = &a->host_extio;
  g.codegen_block = &a->codegen;
  g.option_block = &a->options;
  g.vz_gcb = &a->utility;
  g.transcoding_block = &a->transcoding;
  g.message_vector = &a->message_vector;
  g.image_block = &a->images;
  g.dest_table = a->dest_table;
  g.own_pidb = a->own_pidb;
  g.pidb_table = a->pidb_table;
  g.dest_names = a->dest_names;
  g.demand_load_vector = a->demand_load;
  g.reserved_area13 = a->reserved13;
  g.trace_classes = a->trace_classes;
  g.trace_stream = &a->trace_stream;

  for (int i = 0; i < 5; ++i) a->utility.byte_tables[i] = a->byte_tables[i];
  // Byte tables 2, 3 and 4 are also reachable by their own names; both routes lead to the same
  // storage.
  g.upcase_table = a->byte_tables[2];
  g.lowcase_table = a->byte_tables[3];
  g.class_table = a->byte_tables[4];

  a->tasks.main_tcb = a->main_tcb;
  a->tasks.message_cache = a->message_cache;
  a->tasks.host_reb_storage = a->host_reb;

  g.powers_of_ten = vvzpow10;
  g.reserved48 = 0;
  g.day_option_text = nullptr;
}

extern "C" void vvmain(int32_t argc, char **argv) {
  // The area lives in this frame and the anchor points to it, so whatever uses the anchor must
  // finish before vvmain returns.
  SupervisorArea area;
  // Clearing has to come before the layout, or it would wipe the pointers just set.
  memset(&area, 0, sizeof area);
  vv_layout_area(&area);
  // The anchor is published only once the layout is complete, and before the start-up calls below.
  vvvsgcb(&area.gcb);
  vv_fill_neighbours();
  area.gcb.tk_handle = hagettkhandle();
  vvtuini();
  vainit(argc, argv, "ZYNCORVA");
  vamain();
  vaterm(0);
}
