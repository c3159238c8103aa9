// The message the supervisor hands the main image's kernel: EVENTTSK sends
// it to the queue the kernel REB registered under kKernelQueueName the first
// time it forwards an attention, and the main image ends in order when it
// receives it. Sender and receiver agree on it here, once.
#pragma once
#include <cstdint>

// Name under which the kernel REB registers its message queue (kind 2 of
// the main image's object lookup, message-vector slot 50).
constexpr char kKernelQueueName[] = "__KERNEL_MSG_HDL";
constexpr int32_t kKernelQueueNameLength = static_cast<int32_t>(sizeof kKernelQueueName - 1);

// The shutdown request: kKernelMessageBytes bytes, the first int32 holding
// kKernelShutdownRequest and every other word zero.
constexpr int32_t kKernelShutdownRequest = 2;
constexpr int32_t kKernelMessageBytes = 40;
static_assert(kKernelQueueNameLength == 16 && kKernelMessageBytes % 4 == 0);
