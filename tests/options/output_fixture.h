// A global control block with the blocks the output and return-code
// services use, installed as the process's anchor for one test and removed
// afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "general_storage.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "output_state.h"
#include "tasks_services.h"

namespace zyntest {

class OutputFixture : public testing::Test {
 protected:
  GCB gcb{};
  MessageVector mv{};
  OptionBlock ob{};
  TaskManagerBlock tasks{};
  GCB *saved_anchor = nullptr;
  int32_t saved_routing = 0;

  void SetUp() override {
    gcb.message_vector = &mv;
    gcb.option_block = &ob;
    gcb.task_block = &tasks;
    saved_anchor = v_global_gcb_anchor;
    v_global_gcb_anchor = &gcb;
    saved_routing = *zyn::options::console_routing();
    *zyn::options::console_routing() = zyn::options::kConsoleRoutingInitial;
  }
  void TearDown() override {
    // Lines still queued belong to this test.
    ob.flags |= OPT_LOG_READY;
    drop_queued();
    *zyn::options::console_routing() = saved_routing;
    v_global_gcb_anchor = saved_anchor;
  }

  // Frees the lines queued so far, so that a case sees only its own.
  void drop_queued() {
    while (QueuedLine *q = ob.queue_head) {
      ob.queue_head = q->next;
      zyn::options::general_free(q->text, static_cast<size_t>(q->length) + 1);
      zyn::options::general_free(q, sizeof *q);
    }
    ob.queue_tail = nullptr;
  }

  std::vector<std::string> queued() const {
    std::vector<std::string> lines;
    for (QueuedLine *q = ob.queue_head; q; q = q->next) lines.emplace_back(q->text, static_cast<size_t>(q->length));
    return lines;
  }
};

}  // namespace zyntest
