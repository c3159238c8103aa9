// The owner of the precompiled GoogleTest header that clang-compiled test
// code takes in a cross build (tests/CMakeLists.txt): it compiles nothing of
// its own.
