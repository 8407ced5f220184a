# Sanitizer builds: TORNELIX_ASAN builds everything (JUCE included) with AddressSanitizer and
# UndefinedBehaviorSanitizer, TORNELIX_TSAN with ThreadSanitizer. Use a build folder of its own for
# each (scripts/sanitize.sh). The programs of such a build carry the runtimes' options
# (tornelix_sanitizer_options), with the suppressions in tests/sanitizers/ of reports that come from
# JUCE itself.
option(TORNELIX_ASAN "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TORNELIX_TSAN "Build with ThreadSanitizer" OFF)

set(TORNELIX_SANITIZER_SOURCES "")
if(TORNELIX_ASAN AND TORNELIX_TSAN)
    message(FATAL_ERROR "TORNELIX_ASAN and TORNELIX_TSAN cannot be combined; use one build folder for each")
elseif(TORNELIX_ASAN)
    # UndefinedBehaviorSanitizer reports stay recoverable so that suppressions apply; halt_on_error
    # in its options still ends the program at the first one that is not suppressed.
    set(tornelix_sanitize -fsanitize=address,undefined -fno-omit-frame-pointer)
elseif(TORNELIX_TSAN)
    set(tornelix_sanitize -fsanitize=thread -fno-omit-frame-pointer)
endif()

if(tornelix_sanitize)
    add_compile_options(${tornelix_sanitize} -g)
    add_link_options(${tornelix_sanitize})
    set(TORNELIX_SANITIZER_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/sanitizers/SanitizerOptions.cpp)
endif()

# Gives a program of a sanitizer build the runtimes' options (nothing in other builds); with
# NO_LEAK_CHECK, LeakSanitizer does not check it at exit (see SanitizerOptions.cpp).
function(tornelix_sanitizer_options target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "NO_LEAK_CHECK" "" "")
    if(TORNELIX_SANITIZER_SOURCES)
        target_sources(${target} PRIVATE ${TORNELIX_SANITIZER_SOURCES})
        set_source_files_properties(${TORNELIX_SANITIZER_SOURCES} PROPERTIES
            COMPILE_DEFINITIONS "TORNELIX_SANITIZER_SUPPRESSIONS=\"${PROJECT_SOURCE_DIR}/tests/sanitizers\";TORNELIX_SANITIZER_LEAK_CHECK=$<NOT:$<BOOL:${arg_NO_LEAK_CHECK}>>")
    endif()
endfunction()
