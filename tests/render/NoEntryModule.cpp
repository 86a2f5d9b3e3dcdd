// A shared library that is not a VST 2 plug-in: it loads, but exports no entry point.
extern "C" __attribute__((visibility("default"))) int renderTestNotAPlugin() { return 42; }
