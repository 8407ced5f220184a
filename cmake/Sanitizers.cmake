# Sanitizer builds: TORNELIX_ASAN builds everything (JUCE included) with AddressSanitizer and
# UndefinedBehaviorSanitizer, TORNELIX_TSAN with ThreadSanitizer. Use a build folder of its own for
# each; tests/sanitizers/ holds the suppressions of reports that come from JUCE itself, and
# TORNELIX_SANITIZER_ENV the options every test (and every program a test starts) runs with.
option(TORNELIX_ASAN "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TORNELIX_TSAN "Build with ThreadSanitizer" OFF)

set(TORNELIX_SANITIZER_ENV "")
set(tornelix_suppressions ${CMAKE_CURRENT_SOURCE_DIR}/tests/sanitizers)

if(TORNELIX_ASAN AND TORNELIX_TSAN)
    message(FATAL_ERROR "TORNELIX_ASAN and TORNELIX_TSAN cannot be combined; use one build folder for each")
elseif(TORNELIX_ASAN)
    set(tornelix_sanitize -fsanitize=address,undefined -fno-omit-frame-pointer -g)
    # UndefinedBehaviorSanitizer reports stay recoverable so that suppressions apply; halt_on_error
    # still ends the program at the first one that is not suppressed.
    set(TORNELIX_SANITIZER_ENV
        "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1"
        "LSAN_OPTIONS=suppressions=${tornelix_suppressions}/lsan.supp:print_suppressions=0"
        "UBSAN_OPTIONS=suppressions=${tornelix_suppressions}/ubsan.supp:halt_on_error=1:print_stacktrace=1")
elseif(TORNELIX_TSAN)
    set(tornelix_sanitize -fsanitize=thread -fno-omit-frame-pointer -g)
    set(TORNELIX_SANITIZER_ENV
        "TSAN_OPTIONS=suppressions=${tornelix_suppressions}/tsan.supp:halt_on_error=1:second_deadlock_stack=1:print_suppressions=0")
endif()

if(tornelix_sanitize)
    add_compile_options(${tornelix_sanitize})
    add_link_options(${tornelix_sanitize})
endif()
