// Linked into every test program that calls the library from several
// threads. Under ThreadSanitizer:
// - libsystemd is not instrumented, so TSan sees only what its interceptors
//   do on libsystemd's behalf (getrandom filling the library's own hash
//   seeds), not the library's ordering, and reports races that are
//   libsystemd's to own.
// - Each query opens the journal files and hands the descriptors to
//   libsystemd, which closes them; with libsystemd's calls left out above,
//   TSan never sees that close, so a number one query's libsystemd closed
//   and another query opened again looks like one descriptor shared by two
//   threads. The reports whose access is a descriptor call itself (an
//   interceptor, named __interceptor_close or so) are left out.
// Races in our code are still reported. Other builds never call it.
extern "C" const char *__tsan_default_suppressions() {
    return "called_from_lib:libsystemd.so.0\n"
           "race:_interceptor_open$\n"
           "race:_interceptor_open64$\n"
           "race:_interceptor_openat$\n"
           "race:_interceptor_openat64$\n"
           "race:_interceptor_close$\n"
           "race:_interceptor_fstat$\n"
           "race:_interceptor_fstat64$\n"
           "race:_interceptor_pread$\n"
           "race:_interceptor_pread64$\n"
           "race:_interceptor_read$\n";
}
