// What the call emitters share with their tests: the frame a call needs
// and where outgoing parameters go.
#pragma once
#include <cstdint>

namespace zyn::codegen {

// The frame every stream starts with: register-window save area, six
// parameter slots and 16 bytes.
constexpr int32_t kFrameBase = 192;
// Parameter n (n >= 6) lives at [%sp + kOutgoingSlots + 8n]: the stack
// bias and the window save area.
constexpr int32_t kOutgoingSlots = 2175;
constexpr int32_t kRegisterParameters = 6;
constexpr int32_t kDoubleRegisterParameters = 16;

// The (negative) frame size a call of `count` parameters needs: 192 plus
// 8 per parameter, the count rounded up to even.
int32_t frame_for_parameters(int32_t count);

}  // namespace zyn::codegen
