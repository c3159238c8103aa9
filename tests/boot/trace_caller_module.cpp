// A shared object with a line table whose routine calls back into the test
// program, which writes a trace line: the suffix then names this object's
// routine and reads the line from this object's own table.
#include <cstdint>

extern "C" __attribute__((visibility("default"), noinline)) int xyzmodule(void (*trace)(const char *)) {
  int line = __LINE__; trace("from a module");
  return line;
}
