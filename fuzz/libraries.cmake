# The fuzz build's liblhasa and libvterm: compiled from their Debian source packages
# (fetched once into the build folder by fuzz/setup-libs) with the same coverage
# counters and sanitizers as the project, so that the fuzzer sees and guards the
# archive headers, the decoders and the terminal parser too. Defines the targets
# fuzz_lhasa and fuzz_vterm, which platform links in place of the system libraries.
if(NOT CMAKE_C_COMPILER)  # the C compiler beside the given clang++
  string(REGEX REPLACE "clang\\+\\+([^/]*)$" "clang\\1" CMAKE_C_COMPILER "${CMAKE_CXX_COMPILER}")
endif()
enable_language(C)
set(KELVO_FUZZ_LIBS_DIR "${CMAKE_BINARY_DIR}/fuzz-libs")
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/setup-libs ${KELVO_FUZZ_LIBS_DIR} RESULT_VARIABLE fetched)
if(NOT fetched EQUAL 0)
  message(FATAL_ERROR "fuzz/setup-libs could not fetch the library sources")
endif()

# Built as lib/Makefile.am builds it; the four files it lists as extra are included
# by others.
set(lhasa "${KELVO_FUZZ_LIBS_DIR}/lhasa/lib")
file(GLOB lhasa_sources ${lhasa}/*.c)
list(REMOVE_ITEM lhasa_sources ${lhasa}/bit_stream_reader.c ${lhasa}/lh_new_decoder.c ${lhasa}/pma_common.c
     ${lhasa}/tree_decode.c)
add_library(fuzz_lhasa STATIC ${lhasa_sources})
target_include_directories(fuzz_lhasa PRIVATE ${lhasa} PUBLIC ${lhasa}/public)
# Its shifts overstep in two places whose results come out right all the same: a DOS
# time stamp's int shifted left past bit 31 (lha_file_header.c), and a zero byte
# shifted by more than 31 when its bit reader's buffer is nearly full
# (bit_stream_reader.c). The shift checks alone are off for it.
target_compile_options(fuzz_lhasa PRIVATE -fno-sanitize=shift)

set(vterm "${KELVO_FUZZ_LIBS_DIR}/libvterm")
file(GLOB vterm_sources ${vterm}/src/*.c)
add_library(fuzz_vterm STATIC ${vterm_sources})
target_include_directories(fuzz_vterm PUBLIC ${vterm}/include)

# Their code is theirs: no warnings of ours over it.
foreach(library fuzz_lhasa fuzz_vterm)
  target_compile_options(${library} PRIVATE -w)
  set_target_properties(${library} PROPERTIES C_STANDARD 99 C_EXTENSIONS ON)
endforeach()
