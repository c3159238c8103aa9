// ZYNCORVA's actions for the tests of the attention key, and what its
// console does with an attention.
#pragma once

namespace zyn::zyncorva {

// Runs the action when it is one of them; false when it is not.
//   noconsole  takes the console's attention ECB out of the main image's
//              vector (slot 25), so that an attention reaches the running
//              task as task signal 1;
//   spin       writes "NOTE: ZYNCORVA spins." and then only polls, for ever.
// `vector` is the main image's message vector, `log` the supervisor's log.
bool run_attention_action(const char *what, void **vector, void (*log)(const char *format, ...));

// An attention the console took goes on to the main image's task when that
// task holds a handler of its own for it (the remote link's break routine
// while a link is being made), as it would reach the task without a
// console; otherwise it ends with the console.
void pass_attention_on();

}  // namespace zyn::zyncorva
