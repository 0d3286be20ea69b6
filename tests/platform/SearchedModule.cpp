// A module found only through the RUNPATH of platform_tests.
extern "C" __attribute__((visibility("default"))) int SearchedModuleAnswer() { return 42; }
