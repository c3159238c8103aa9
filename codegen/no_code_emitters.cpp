// The emitters of the operations that generate no code: NOP_, HOST1_ to
// HOST9_, FPSYNC_ and the unused codes.
#include "emitters.h"

extern "C" {
void vvgnop(WgContext *, Icode *) {}
void vvghostop(WgContext *, Icode *) {}
void vvgnotused(WgContext *, Icode *) {}
void vvgfpsync(WgContext *, Icode *) {}
}
