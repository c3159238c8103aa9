// A plain shared library (no module entry) for the library search.
extern "C" __attribute__((visibility("default"))) int tm_plain_answer(void) { return 42; }
