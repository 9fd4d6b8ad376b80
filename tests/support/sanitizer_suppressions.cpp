// The leak checker of the sanitizer build reads this list. Fontconfig, which libvips's text
// (through Pango) starts, keeps its font caches to the end of the process by design.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
