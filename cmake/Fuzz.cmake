# libFuzzer targets (fuzz/) need clang; they are built as a project of their own, whatever compiler
# the main build uses, and each runs as a test for a bounded time. Without clang they are left out.
find_program(NALTO_CLANGXX NAMES clang++ clang++-14)
find_program(NALTO_CLANG NAMES clang clang-14)
if(NOT NALTO_CLANGXX OR NOT NALTO_CLANG)
  message(STATUS "clang not found: the fuzz targets are not built")
  return()
endif()

include(ExternalProject)
set(fuzz_launcher)
if(CCACHE_PROGRAM)
  set(fuzz_launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM} -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
endif()
ExternalProject_Add(nalto_fuzzers
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/fuzz
  BINARY_DIR ${PROJECT_BINARY_DIR}/fuzz
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${NALTO_CLANGXX} -DCMAKE_C_COMPILER=${NALTO_CLANG} ${fuzz_launcher}
             -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNALTO_SOURCE_DIR=${PROJECT_SOURCE_DIR}
             -DNALTO_ENGINES_DIR=${NALTO_ENGINES_DIR}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

# nalto_fuzz_test(<target> SECONDS <n> LABEL <folder> [MAX_LEN <bytes>]): runs the fuzzer from its seed
# corpus (fuzz/corpus/<target without _fuzzer>) into a fresh working corpus for n seconds, with inputs
# of up to 8192 bytes unless told otherwise.
function(nalto_fuzz_test target)
  cmake_parse_arguments(ARG "" "SECONDS;LABEL;MAX_LEN" "" ${ARGN})
  if(NOT ARG_MAX_LEN)
    set(ARG_MAX_LEN 8192)
  endif()
  string(REGEX REPLACE "_fuzzer$" "" name ${target})
  set(work ${PROJECT_BINARY_DIR}/fuzz/work/${name})
  add_test(NAME ${name}_fuzz
    COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && exec \"$2\" -max_total_time=$3 -max_len=$5 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \"$1\" \"$4\""
            sh ${work} ${PROJECT_BINARY_DIR}/fuzz/${target} ${ARG_SECONDS} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name}
            ${ARG_MAX_LEN})
  set_tests_properties(${name}_fuzz PROPERTIES LABELS "${ARG_LABEL};fuzz" TIMEOUT 600)
endfunction()

nalto_fuzz_test(mcp_line_fuzzer SECONDS 20 LABEL mcp)
nalto_fuzz_test(relay_message_fuzzer SECONDS 20 LABEL relay)
nalto_fuzz_test(rtf_text_fuzzer SECONDS 20 LABEL attachments)
nalto_fuzz_test(zip_container_fuzzer SECONDS 20 LABEL attachments)
nalto_fuzz_test(dictionary_fuzzer SECONDS 20 LABEL dictionary)
nalto_fuzz_test(summary_text_fuzzer SECONDS 20 LABEL summaries)
nalto_fuzz_test(whisper_loader_fuzzer SECONDS 20 LABEL speech)
nalto_fuzz_test(parakeet_loader_fuzzer SECONDS 20 LABEL speech)
nalto_fuzz_test(silero_vad_loader_fuzzer SECONDS 20 LABEL speech)
# The smallest ONNX files of the networks' layout are about 12 kB: their graphs alone pass 8 kB.
nalto_fuzz_test(diarization_loader_fuzzer SECONDS 20 LABEL speech MAX_LEN 65536)
nalto_fuzz_test(gguf_reader_fuzzer SECONDS 20 LABEL llm)
