// Reports of the sanitizers that are not ours, built into every executable of a sanitizer
// build (the top-level CMakeLists.txt makes each link take this file), so that every run
// uses them: the test command's, a test's child process, the program started by hand.
// One entry per cause, with the reason; only other libraries' frames are named.
#if defined(__SANITIZE_ADDRESS__)

extern "C" {

// Leak checker. The bus library, asked for a session bus it must launch (the program keeps
// it from that only where no address is set: Platform/SessionBus.h), does not free what it
// read from a launcher that failed (1,032 bytes, once: the toolkit keeps the failed
// connection and never asks again). There is no connection to close; nothing of ours holds it.
__attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so.3\n";
}

// Address checker. The X keyboard library copies the keymap's names with strndup from buffers
// that end at the given length without a terminator, which is correct; strict_string_checks
// (the test command's options) reads them as overflows and stopped every start on a display.
__attribute__((visibility("default"))) const char* __asan_default_suppressions()
{
    return "interceptor_via_lib:libxkbcommon-x11.so.0\n";
}

} // extern "C"

#endif
