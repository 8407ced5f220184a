# Warnings for the project's own files only: JUCE's module sources are compiled into the same
# targets and keep their own warnings.
set(TORNELIX_WARNING_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)

function(tornelix_warnings)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${TORNELIX_WARNING_FLAGS})
    endif()
endfunction()
