// An access method's control block registered under "TCP" on the
// communications layer's queue of access methods, as the communications
// manager leaves it, for the remote link's routines to find with vqtzamp.
// The anchor in force before is put back when the fixture ends.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "boot_communications.h"
#include "records.h"
#include "tasks_queues.h"

namespace rlinktest {

class RegisteredAmcb {
 public:
  RegisteredAmcb() : amcb_(std::make_unique<zyn::rlink::AMCB>()) {
    previous_ = vqgsanc();
    EXPECT_EQ(0, wtqcret(&queue_, "AMQ ", 0));
    memcpy(amcb_->eye, "AMCB", 4);
    memcpy(amcb_->name, "TCP", 3);
    amcb_->max_message = zyn::rlink::kDefaultMessageLength;
    EXPECT_EQ(0, wtqadd(&queue_, &amcb_->manager));
    vqssanc(&queue_);
  }
  ~RegisteredAmcb() {
    vqssanc(previous_);
    TaskQueueElement *e = nullptr;
    while (wtqrem(&queue_, &e) == 0 && e) e = nullptr;
  }
  RegisteredAmcb(const RegisteredAmcb &) = delete;
  RegisteredAmcb &operator=(const RegisteredAmcb &) = delete;

  zyn::rlink::AMCB *get() { return amcb_.get(); }
  zyn::rlink::AMCB *operator->() { return amcb_.get(); }
  TaskQueue &queue() { return queue_; }

 private:
  TaskQueue queue_{};
  void *previous_ = nullptr;
  std::unique_ptr<zyn::rlink::AMCB> amcb_;
};

}  // namespace rlinktest
