# clang-format on the lines a branch changes (see .clang-format: the older sources are laid out by
# hand, and a whole-file check would flag most of them): `format-check` prints what it would change
# since the branch left main and fails when there is anything, `format` makes those changes.
find_program(TORNELIX_GIT_CLANG_FORMAT NAMES git-clang-format-14 git-clang-format)
find_program(TORNELIX_CLANG_FORMAT NAMES clang-format-14 clang-format)
if(TORNELIX_GIT_CLANG_FORMAT AND TORNELIX_CLANG_FORMAT)
    add_custom_target(format-check
        COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts/format-check.sh
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        VERBATIM)
    add_custom_target(format
        COMMAND sh -c "\"$0\" --binary \"$1\" \"$(git merge-base HEAD main)\" -- '*.cpp' '*.h'"
                ${TORNELIX_GIT_CLANG_FORMAT} ${TORNELIX_CLANG_FORMAT}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        COMMENT "Formatting the lines changed since main with .clang-format"
        VERBATIM)
endif()
