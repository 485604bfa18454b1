// Compiles nothing of its own: the target exists to build the precompiled
// header that the test programs share (see tests/CMakeLists.txt).
