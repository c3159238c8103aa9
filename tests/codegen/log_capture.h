// A global control block whose message vector records the lines written
// through the REB log routine (slot 26), for the code generator's tests.
// install() makes it the process's GCB; remove() puts the previous back.
#pragma once
#include <string>
#include <vector>

#include "base_gcb.h"
#include "codegen_services.h"
#include "options_message_vector.h"

namespace cgtest {

struct LogCapture {
  GCB gcb{};
  MessageVector vector{};
  WgControl control{};
  std::vector<std::string> lines;  // each line as formatted
  std::vector<void *> owners;      // the owner each line was written for
  GCB *previous = nullptr;

  void install();
  void remove();
  // Records through `into`'s message vector instead (a running task
  // manager keeps its own block); detach() puts the block's vector back.
  void attach(GCB *into);
  void detach();

 private:
  GCB *attached_ = nullptr;
  MessageVector *attached_vector_ = nullptr;
};

}  // namespace cgtest
