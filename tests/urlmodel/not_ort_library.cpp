// A shared library that is not the runtime: it lacks OrtGetApiBase.
extern "C" __attribute__((visibility("default"))) int notTheRuntime() { return 1; }
