// The sanitizer runtimes' default options, built into every program of a sanitizer build (the
// tests, the editor driver, the test host), so that they hold however a program is started; the
// usual *SAN_OPTIONS environment variables still override them. Each runtime reads only its own.
#define TORNELIX_SUPPRESSION(file) "suppressions=" TORNELIX_SANITIZER_SUPPRESSIONS "/" file

extern "C"
{
const char* __asan_default_options()
{
    return TORNELIX_SANITIZER_LEAK_CHECK ? "detect_leaks=1:detect_stack_use_after_return=1"
                                         : "detect_leaks=0:detect_stack_use_after_return=1";
}
const char* __lsan_default_options() { return TORNELIX_SUPPRESSION ("lsan.supp") ":print_suppressions=0"; }
const char* __ubsan_default_options() { return TORNELIX_SUPPRESSION ("ubsan.supp") ":halt_on_error=1:print_stacktrace=1"; }
const char* __tsan_default_options()
{
    return TORNELIX_SUPPRESSION ("tsan.supp") ":halt_on_error=1:second_deadlock_stack=1:print_suppressions=0";
}
}
