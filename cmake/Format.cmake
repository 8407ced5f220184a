# clang-format over the project's own sources (not JUCE, not generated code): `format-check` fails
# on any line .clang-format would change, `format` rewrites the files in place.
find_program(TORNELIX_CLANG_FORMAT NAMES clang-format-14 clang-format)
if(TORNELIX_CLANG_FORMAT)
    file(GLOB_RECURSE tornelix_formatted CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/engine/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/engine/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/framework/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/framework/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/editor/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/editor/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/panel/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/panel/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/update/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/update/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/tools/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tools/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.h)
    add_custom_target(format-check
        COMMAND ${TORNELIX_CLANG_FORMAT} --dry-run --Werror ${tornelix_formatted}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        COMMENT "Checking the sources against .clang-format"
        VERBATIM)
    add_custom_target(format
        COMMAND ${TORNELIX_CLANG_FORMAT} -i ${tornelix_formatted}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        COMMENT "Formatting the sources with .clang-format"
        VERBATIM)
endif()
