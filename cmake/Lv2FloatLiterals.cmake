# cmake -DTURTLE=<file> -P Lv2FloatLiterals.cmake
# Rewrites the integer literals of lv2:default, lv2:minimum, lv2:maximum and scale-point rdf:value
# in a JUCE-generated turtle file as decimals ("100" becomes "100.0"), so that every control range,
# default and scale point is a float, as LV2 asks. Running it twice changes nothing.
if(NOT TURTLE OR NOT EXISTS "${TURTLE}")
    message(FATAL_ERROR "Lv2FloatLiterals: no turtle file '${TURTLE}'")
endif()

file(READ "${TURTLE}" text)
string(REGEX REPLACE "(lv2:default|lv2:minimum|lv2:maximum|rdf:value)([ \t]+)([-+]?[0-9]+)([ \t\r\n;])"
       "\\1\\2\\3.0\\4" fixed "${text}")
if(NOT fixed STREQUAL text)
    file(WRITE "${TURTLE}" "${fixed}")
endif()
