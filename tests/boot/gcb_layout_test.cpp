// Layout of the supervisor area and the global control block.
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

#include "supervisor_area.h"

namespace {

struct LaidOutArea : testing::Test {
  void SetUp() override {
    area = std::make_unique<SupervisorArea>();
    memset(area.get(), 0, sizeof *area);
    vv_layout_area(area.get());
  }
  const uint64_t* words() const { return reinterpret_cast<const uint64_t*>(&area->gcb); }
  std::unique_ptr<SupervisorArea> area;
};

TEST_F(LaidOutArea, ReservedWordsReadZero) {
  for (int w : kGcbReservedWords) EXPECT_EQ(words()[w], 0u) << "word " << w;
}

TEST_F(LaidOutArea, BlocksLieInsideTheAreaInTheirOrder) {
  const GCB& g = area->gcb;
  // The order in which the area lays the blocks out.
  const void* order[] = {g.display_block,    g.reserved_area3, g.vm_gcb,          g.vagc,
                         g.extension_block,  g.task_block,     g.vc_gcb,          g.extio_block,
                         g.host_libio_block, g.host_extio_block, g.codegen_block, g.option_block,
                         g.vz_gcb,           g.transcoding_block, area->tasks.main_tcb,
                         area->tasks.message_cache, area->tasks.host_reb_storage, g.message_vector,
                         g.image_block,      g.dest_table,     g.own_pidb,        g.pidb_table,
                         g.dest_names,       g.demand_load_vector, g.reserved_area13,
                         g.vz_gcb->byte_tables[0], g.trace_classes, g.trace_stream, &g};
  auto lo = reinterpret_cast<uintptr_t>(area.get());
  auto hi = lo + sizeof *area;
  uintptr_t previous = 0;
  for (size_t i = 0; i < std::size(order); ++i) {
    auto at = reinterpret_cast<uintptr_t>(order[i]);
    EXPECT_GE(at, lo) << i;
    EXPECT_LT(at, hi) << i;
    EXPECT_GT(at, previous) << "block " << i << " out of order";
    previous = at;
  }
}

TEST_F(LaidOutArea, TablesAndBuffersAreWired) {
  const GCB& g = area->gcb;
  EXPECT_EQ(g.upcase_table, area->utility.byte_tables[2]);
  EXPECT_EQ(g.lowcase_table, area->utility.byte_tables[3]);
  EXPECT_EQ(g.class_table, area->utility.byte_tables[4]);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(area->utility.byte_tables[i], area->byte_tables[i]);
  EXPECT_EQ(g.powers_of_ten, vvzpow10);
  EXPECT_EQ(g.powers_of_ten[0], 1.0);
  EXPECT_EQ(g.powers_of_ten[22], 1e22);
  EXPECT_EQ(g.powers_of_ten[308], 1e308);
  // The destination tables have one entry per destination.
  EXPECT_EQ(reinterpret_cast<const char*>(g.pidb_table) - reinterpret_cast<const char*>(g.dest_table),
            static_cast<ptrdiff_t>(sizeof area->dest_table + sizeof area->own_pidb));
  EXPECT_EQ(sizeof area->dest_table / sizeof(void*), 522u);
  EXPECT_EQ(sizeof area->dest_names, 522u * 8);
  // The 350-word demand-load vector, and behind it room for every slot a
  // call tag can name (0..2047), so no slot of an unserved destination reads
  // past what hiinbc fills.
  EXPECT_EQ(sizeof area->demand_load / sizeof(void*), 3u + 2048u);
  EXPECT_GE(kDemandLoadAreaWords, kDemandLoadWords);
}

}  // namespace
