// Linked into every test program that calls the library from several
// threads. Under ThreadSanitizer:
// - libsystemd is not instrumented, so TSan sees only what its interceptors
//   do on libsystemd's behalf (getrandom filling the library's own hash
//   seeds), not the library's ordering, and reports races that are
//   libsystemd's to own.
// Races in our code are still reported. Other builds never call it.
extern "C" const char *__tsan_default_suppressions() { return "called_from_lib:libsystemd.so.0\n"; }
