# ccache, when it is installed, for every compile of the project. Paths below the source folder are
# hashed relative to it, so clones of the project in other folders share the cached JUCE objects;
# JUCE stamps its compile time into juce_core, which would otherwise make that object uncacheable.
find_program(TORNELIX_CCACHE ccache)
if(TORNELIX_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(TORNELIX_CCACHE_LAUNCHER env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=time_macros ${TORNELIX_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${TORNELIX_CCACHE_LAUNCHER})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${TORNELIX_CCACHE_LAUNCHER})
endif()
