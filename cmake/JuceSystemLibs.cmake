# Debian's JUCE is built against the system codec and font libraries but does not link them for its
# users. The plug-in switches the FLAC and Ogg Vorbis codecs off; what remains is linked here.
pkg_check_modules(TORNELIX_SYS REQUIRED IMPORTED_TARGET alsa freetype2 fontconfig libcurl)
add_library(tornelix_juce_system_libs INTERFACE)
target_link_libraries(tornelix_juce_system_libs INTERFACE PkgConfig::TORNELIX_SYS)
