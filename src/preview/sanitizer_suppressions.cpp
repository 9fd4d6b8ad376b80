// The sanitizer builds of veldrin-preview and of the tests read these lists: both draw
// contact sheets with libvips.

// Fontconfig, which libvips's text (through Pango) starts, keeps its font caches to the end
// of the process by design.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// The program's standard error is compared byte for byte; the count of suppressed leaks
// would end it.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

// libvips's worker threads, and the font threads of its text, synchronise inside libraries
// that are not instrumented (GLib, fontconfig, Pango, the PNG coders): a race with a frame of
// theirs on either side is one the thread sanitizer cannot see the order of. Races in the contact
// sheet's own code, with no such frame, are still reported.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libvips.so\nrace:libglib-2.0.so\nrace:libfontconfig.so\nrace:libpango\n"
         "race:libcairo.so\nrace:libharfbuzz.so\nrace:libz.so\nrace:libpng16.so\n"
         "race:libspng.so\n";
}
