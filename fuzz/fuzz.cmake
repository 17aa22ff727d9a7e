# fuzz.cmake -- the fuzz harnesses (one executable per reader, libFuzzer's
# main) and their seed corpora, written at build time by seed_writer into
# <build>/fuzz-seeds/<harness>. Target fuzz_all builds both.
add_library(quillmar_fuzz_input STATIC ${CMAKE_SOURCE_DIR}/fuzz/fuzz_input.cpp
            ${CMAKE_SOURCE_DIR}/fuzz/fuzz_link.cpp)
target_link_libraries(quillmar_fuzz_input PUBLIC quillmar_testing quillmar_core)

file(GLOB FUZZ_HARNESSES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzzer.cpp)
set(FUZZ_TARGETS)
foreach(harness_src ${FUZZ_HARNESSES})
  get_filename_component(harness ${harness_src} NAME_WE)
  add_executable(${harness} ${harness_src})
  target_link_libraries(${harness} PRIVATE quillmar_fuzz_input)
  target_link_options(${harness} PRIVATE -fsanitize=fuzzer)
  target_compile_definitions(${harness} PRIVATE QM_FUZZ_CATALOGUE="${CMAKE_BINARY_DIR}/quillmar.lng")
  list(APPEND FUZZ_TARGETS ${harness})
endforeach()

add_executable(seed_writer ${CMAKE_SOURCE_DIR}/fuzz/seed_writer.cpp)
target_link_libraries(seed_writer PRIVATE quillmar_fuzz_input)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/fuzz-seeds/written
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/fuzz-seeds
  COMMAND seed_writer ${CMAKE_BINARY_DIR}/fuzz-seeds ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/fuzz-seeds/written
  DEPENDS seed_writer catalogue ${CMAKE_SOURCE_DIR}/share/quillmar.ini
  COMMENT "Writing the fuzz seed corpora")
add_custom_target(fuzz_seeds DEPENDS ${CMAKE_BINARY_DIR}/fuzz-seeds/written)
add_custom_target(fuzz_all DEPENDS ${FUZZ_TARGETS} fuzz_seeds)
