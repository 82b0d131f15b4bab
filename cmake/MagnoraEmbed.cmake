# Files compiled into a library as byte arrays, so a program carries them wherever it is copied.
#
# magnora_embed_file(TARGET t FILE path SYMBOL name [COUNTED])
#   adds to t a source defining `extern const unsigned char name[]` and `extern const size_t nameSize`.
#   With COUNTED, `name` is instead `extern const unsigned char* const name`, pointing at the byte
#   count as a 32-bit number in the machine's own byte order followed by the bytes; nameSize counts
#   both.
function(magnora_embed_file)
    cmake_parse_arguments(ARG "COUNTED" "TARGET;FILE;SYMBOL" "" ${ARGN})
    set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${ARG_SYMBOL}.cpp)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${ARG_FILE} -DOUTPUT=${output} -DSYMBOL=${ARG_SYMBOL}
                -DCOUNTED=${ARG_COUNTED} -P ${PROJECT_SOURCE_DIR}/cmake/MagnoraEmbedWrite.cmake
        DEPENDS ${ARG_FILE} ${PROJECT_SOURCE_DIR}/cmake/MagnoraEmbedWrite.cmake
        COMMENT "Embedding ${ARG_FILE}")
    target_sources(${ARG_TARGET} PRIVATE ${output})
endfunction()
