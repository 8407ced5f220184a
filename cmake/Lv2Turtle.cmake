# cmake -DTURTLE=<file> -P Lv2Turtle.cmake
# Mends what JUCE's helper writes into the LV2 bundle's dsp.ttl. Running it twice changes nothing.
# - Integer literals of lv2:default, lv2:minimum, lv2:maximum and scale-point rdf:value become
#   decimals ("100" becomes "100.0"), so that every control range, default and scale point is a
#   float, as LV2 asks.
# - The plug-in is classed as a distortion beside a plain plug-in (JUCE writes "a lv2:Plugin" only),
#   so hosts list it with the effects of its kind.
# - The maintainer's empty mailbox ("foaf:mbox <>", which resolves to the turtle file itself when no
#   e-mail address is configured) is left out.
if(NOT TURTLE OR NOT EXISTS "${TURTLE}")
    message(FATAL_ERROR "Lv2Turtle: no turtle file '${TURTLE}'")
endif()

file(READ "${TURTLE}" text)
string(REGEX REPLACE "(lv2:default|lv2:minimum|lv2:maximum|rdf:value)([ \t]+)([-+]?[0-9]+)([ \t\r\n;])"
       "\\1\\2\\3.0\\4" fixed "${text}")
string(REGEX REPLACE "\n([ \t]*)a lv2:Plugin ;" "\n\\1a lv2:Plugin , lv2:DistortionPlugin ;" fixed "${fixed}")
string(REGEX REPLACE "\n[ \t]*foaf:mbox <> ;" "" fixed "${fixed}")
if(NOT fixed STREQUAL text)
    file(WRITE "${TURTLE}" "${fixed}")
endif()
