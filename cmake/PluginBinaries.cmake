# What the built plug-in binaries show to the hosts and tools that load them.
#
# - Each format's library exports its entry points only (a linker version script per format):
#   hosts load many plug-ins into one process, where our BinaryData, JUCE or standard-library
#   symbols must not meet another plug-in's.
# - The LV2 bundle's turtle gives control ranges and defaults as float literals. JUCE's helper
#   writes them with the stream's default formatting, so whole numbers come out as integers
#   ("lv2:maximum 100"), which LV2 validators reject; a step after JUCE's rewrites them. The same
#   step classes the plug-in as a distortion and leaves out the empty maintainer's mailbox.
# - The Standalone talks to JACK (and PipeWire's JACK) beside ALSA.

if(TARGET TornelixBinaryData)
    set_target_properties(TornelixBinaryData PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
endif()

function(tornelix_export_only target map)
    if(NOT TARGET ${target})
        return()
    endif()
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
endfunction()

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    tornelix_export_only(Tornelix_VST3 "${CMAKE_CURRENT_LIST_DIR}/exports/vst3.map")
    tornelix_export_only(Tornelix_LV2 "${CMAKE_CURRENT_LIST_DIR}/exports/lv2.map")
endif()

if(TARGET Tornelix_LV2)
    # POST_BUILD steps run in the order they were added: JUCE's turtle writer comes first.
    add_custom_command(TARGET Tornelix_LV2 POST_BUILD
        COMMAND "${CMAKE_COMMAND}" "-DTURTLE=$<TARGET_FILE_DIR:Tornelix_LV2>/dsp.ttl"
                -P "${CMAKE_CURRENT_LIST_DIR}/Lv2Turtle.cmake"
        VERBATIM)
    # A change of the rewrite links the library again, so that the step runs on the new turtle.
    set_property(TARGET Tornelix_LV2 APPEND PROPERTY LINK_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/Lv2Turtle.cmake")
endif()

# JUCE loads libjack at run time, so only its headers are needed to build.
target_compile_definitions(Tornelix PUBLIC JUCE_JACK=1 JUCE_ALSA=1)
