# The inference engines: whisper.cpp (speech) and llama.cpp (language models), from the pinned sources
# that tools/fetch-engines checks. Each is built as a project of its own (each carries its own ggml,
# and the two would clash as targets of one project), CPU only, always optimised, without our warnings
# or sanitizers, as static position-independent archives with hidden symbols. Only ggml's arithmetic
# (its CPU back end) is built for the x86-64-v3 instruction sets (GGML_AVX2 and friends below); the
# engines' own code, which also runs when the libraries are loaded, keeps the normal baseline, so a
# processor without those sets gets our layer's error instead of an illegal instruction. platform_speech and platform_llm link them into shared libraries that export only our layer.
#
# The engine builds live outside the build folder, in the cache beside their sources, in a folder keyed
# by the pinned sources, the compilers and the flags: every build folder and clone on this machine shares
# one build of each, and a new build folder only checks that it is up to date. A lock keeps two builds
# from writing one folder at once. Their inner build uses NALTO_ENGINE_JOBS jobs, one engine at a time,
# and goes through ccache like everything else.
include(ExternalProject)

include(${CMAKE_CURRENT_LIST_DIR}/Fetch.cmake)
nalto_fetch(fetch-engines NALTO_ENGINES_DIR "the engine sources")
# The sources carry our patches (cmake/patches/<engine>/, applied by tools/fetch-engines): a changed,
# added or removed patch configures again, which brings a freshly patched copy.
file(GLOB NALTO_ENGINE_PATCHES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/patches/*/*.patch")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NALTO_ENGINE_PATCHES} "${PROJECT_SOURCE_DIR}/tools/fetch-engines")
file(READ "${NALTO_ENGINES_DIR}/llama.cpp/COMMIT" NALTO_LLAMA_COMMIT)
string(STRIP "${NALTO_LLAMA_COMMIT}" NALTO_LLAMA_COMMIT)

set(NALTO_ENGINE_JOBS 3 CACHE STRING "Parallel jobs of the inner whisper.cpp and llama.cpp builds")

set(_engine_flags "-w")
set(_engine_args
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
  -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
  -DCMAKE_C_FLAGS=${_engine_flags}
  -DCMAKE_CXX_FLAGS=${_engine_flags}
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  -DCMAKE_C_VISIBILITY_PRESET=hidden
  -DCMAKE_CXX_VISIBILITY_PRESET=hidden
  -DCMAKE_VISIBILITY_INLINES_HIDDEN=ON
  -DBUILD_SHARED_LIBS=OFF
  -DGGML_NATIVE=OFF
  -DGGML_AVX=ON
  -DGGML_AVX2=ON
  -DGGML_FMA=ON
  -DGGML_F16C=ON
  -DGGML_BMI2=ON
  -DGGML_OPENMP=OFF
  -DGGML_BACKEND_DL=OFF
  -DGGML_ALL_WARNINGS=OFF
  -DGGML_BUILD_TESTS=OFF
  -DGGML_BUILD_EXAMPLES=OFF)
if(CCACHE_PROGRAM)
  list(APPEND _engine_args
    -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE_PROGRAM}
    -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
endif()

string(SHA256 _engine_key
  "${CMAKE_C_COMPILER};${CMAKE_C_COMPILER_VERSION};${CMAKE_CXX_COMPILER};${CMAKE_CXX_COMPILER_VERSION};${_engine_args}")
string(SUBSTRING "${_engine_key}" 0 16 _engine_key)
# Keyed by the checked sources (the folder's name without its patches' part); each engine's own
# patches key its build below, so a patch to one engine leaves the other's build as it is.
get_filename_component(_engine_sources "${NALTO_ENGINES_DIR}" NAME)
string(REGEX REPLACE "-p[0-9a-f]+$" "" _engine_sources "${_engine_sources}")
set(NALTO_ENGINE_BUILDS "${NALTO_DEPS_CACHE}/engine-builds/${_engine_sources}-${_engine_key}")
find_program(NALTO_FLOCK flock REQUIRED)

# nalto_engine(<name> SOURCE <dir> TARGETS <inner targets> ARCHIVES <archives, in link order>
#              INCLUDES <include folders> [DEPENDS <engine>] [ARGS <cmake arguments>])
# Builds one engine and makes the interface target nalto_<name>_engine that links its archives.
function(nalto_engine name)
  cmake_parse_arguments(ARG "" "SOURCE;DEPENDS" "TARGETS;ARCHIVES;INCLUDES;ARGS" ${ARGN})
  # An engine without patches is a link to the checked sources: built from there, whatever the patches
  # of the other engine.
  get_filename_component(engine "${ARG_SOURCE}" NAME)
  get_filename_component(ARG_SOURCE "${ARG_SOURCE}" REALPATH)
  set(patches "")
  foreach(file IN LISTS NALTO_ENGINE_PATCHES)
    if(file MATCHES "/${engine}/[^/]+$")
      file(SHA256 "${file}" hash)
      list(APPEND patches "${hash}")
    endif()
  endforeach()
  # The real source path too: a build folder is configured for one source folder only.
  string(SHA256 args_key "${ARG_SOURCE};${ARG_TARGETS};${ARG_ARGS};${patches}")
  string(SUBSTRING "${args_key}" 0 8 args_key)
  set(binary "${NALTO_ENGINE_BUILDS}/${name}-${args_key}")
  set(lock ${NALTO_FLOCK} "${NALTO_ENGINE_BUILDS}/${name}-${args_key}.lock")
  file(MAKE_DIRECTORY "${binary}")
  set(archives "")
  foreach(archive IN LISTS ARG_ARCHIVES)
    list(APPEND archives "${binary}/${archive}")
  endforeach()
  set(build_targets "")
  foreach(inner IN LISTS ARG_TARGETS)
    list(APPEND build_targets --target ${inner})
  endforeach()
  set(depends "")
  if(ARG_DEPENDS)
    set(depends DEPENDS ${ARG_DEPENDS}_engine_build)
  endif()
  ExternalProject_Add(${name}_engine_build
    SOURCE_DIR "${ARG_SOURCE}"
    BINARY_DIR "${binary}"
    PREFIX "${CMAKE_BINARY_DIR}/engines/${name}-stamps"
    DOWNLOAD_COMMAND ""
    UPDATE_COMMAND ""
    PATCH_COMMAND ""
    CONFIGURE_COMMAND ${lock} ${CMAKE_COMMAND} -S "${ARG_SOURCE}" -B "${binary}" -G Ninja ${_engine_args} ${ARG_ARGS}
    BUILD_COMMAND ${lock} ${CMAKE_COMMAND} --build "${binary}" ${build_targets} --parallel ${NALTO_ENGINE_JOBS}
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${archives}
    ${depends}
    EXCLUDE_FROM_ALL TRUE)
  add_library(nalto_${name}_engine INTERFACE)
  add_dependencies(nalto_${name}_engine ${name}_engine_build)
  target_include_directories(nalto_${name}_engine SYSTEM INTERFACE ${ARG_INCLUDES})
  find_package(Threads REQUIRED)
  target_link_libraries(nalto_${name}_engine INTERFACE ${archives} Threads::Threads ${CMAKE_DL_LIBS} m)
  set(NALTO_${name}_ENGINE_BINARY_DIR "${binary}" PARENT_SCOPE)
endfunction()

nalto_engine(whisper
  SOURCE "${NALTO_ENGINES_DIR}/whisper.cpp"
  TARGETS whisper parakeet
  ARCHIVES src/libwhisper.a src/libparakeet.a ggml/src/libggml.a ggml/src/libggml-cpu.a ggml/src/libggml-base.a
  INCLUDES "${NALTO_ENGINES_DIR}/whisper.cpp/include" "${NALTO_ENGINES_DIR}/whisper.cpp/ggml/include"
  ARGS
    -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_EXAMPLES=OFF -DWHISPER_BUILD_SERVER=OFF
    -DWHISPER_SDL2=OFF -DWHISPER_CURL=OFF -DWHISPER_ALL_WARNINGS=OFF)

# llama.cpp with its multimodal library (mtmd: vision projectors, images into a prompt) and its common
# library, of which our layer takes only the chat templates (its Jinja engine, which reads and writes
# no files); built on its own without the tools around it and without video (which would run ffmpeg).
# The common library also holds llama.cpp's downloader, which our layer never calls (no curl, no TLS).
set(_llama_args
  -DLLAMA_BUILD_TESTS=OFF -DLLAMA_BUILD_EXAMPLES=OFF
  -DLLAMA_BUILD_SERVER=OFF -DLLAMA_BUILD_APP=OFF -DLLAMA_BUILD_MTMD=ON -DMTMD_VIDEO=OFF
  -DLLAMA_SUBPROCESS=OFF -DLLAMA_CURL=OFF -DLLAMA_OPENSSL=OFF -DLLAMA_ALL_WARNINGS=OFF)
nalto_engine(llama
  SOURCE "${NALTO_ENGINES_DIR}/llama.cpp"
  TARGETS llama mtmd llama-common
  ARCHIVES common/libllama-common.a common/libllama-common-base.a vendor/cpp-httplib/libcpp-httplib.a
    tools/mtmd/libmtmd.a vendor/hash/libvendor-hash.a src/libllama.a
    ggml/src/libggml.a ggml/src/libggml-cpu.a ggml/src/libggml-base.a
  INCLUDES "${NALTO_ENGINES_DIR}/llama.cpp/include" "${NALTO_ENGINES_DIR}/llama.cpp/ggml/include"
    "${NALTO_ENGINES_DIR}/llama.cpp/tools/mtmd" "${NALTO_ENGINES_DIR}/llama.cpp/common"
    "${NALTO_ENGINES_DIR}/llama.cpp/vendor"
  DEPENDS whisper
  ARGS -DLLAMA_BUILD_COMMON=ON -DLLAMA_BUILD_TOOLS=OFF ${_llama_args})

# llama.cpp's ggml base library (its GGUF reader and writer), for the test support that writes model
# files; the app's libraries never link it.
add_library(nalto_llama_gguf INTERFACE)
add_dependencies(nalto_llama_gguf llama_engine_build)
target_include_directories(nalto_llama_gguf SYSTEM INTERFACE "${NALTO_ENGINES_DIR}/llama.cpp/ggml/include")
target_link_libraries(nalto_llama_gguf INTERFACE "${NALTO_llama_ENGINE_BINARY_DIR}/ggml/src/libggml-base.a" Threads::Threads m)

# whisper-cli, the engine's own command-line transcriber, is built only for bench/speech_engine, which
# compares our layer with it: a build of its own (the engine's examples switched on) with the same
# flags as the engine above, never part of the default build. `cmake --build <dir> --target whisper_cli`
# builds it; the bench's run target depends on it.
# Each in a folder per source folder (the engine's patched copy, or its checked sources): a build
# folder keeps the sources it was configured with.
function(nalto_engine_tool_folder variable name source)
  get_filename_component(source "${source}" REALPATH)
  string(SHA256 key "${source}")
  string(SUBSTRING "${key}" 0 8 key)
  set(${variable}_SOURCE "${source}" PARENT_SCOPE)
  set(${variable}_BINARY "${CMAKE_BINARY_DIR}/engines/${name}-${key}" PARENT_SCOPE)
endfunction()
nalto_engine_tool_folder(_whisper_cli whisper-cli "${NALTO_ENGINES_DIR}/whisper.cpp")
set(NALTO_WHISPER_CLI "${_whisper_cli_BINARY}/bin/whisper-cli")
ExternalProject_Add(whisper_cli
  SOURCE_DIR "${_whisper_cli_SOURCE}"
  BINARY_DIR "${_whisper_cli_BINARY}"
  PREFIX "${_whisper_cli_BINARY}-stamps"
  DOWNLOAD_COMMAND ""
  UPDATE_COMMAND ""
  PATCH_COMMAND ""
  CMAKE_ARGS ${_engine_args}
    -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_EXAMPLES=ON -DWHISPER_BUILD_SERVER=OFF
    -DWHISPER_SDL2=OFF -DWHISPER_CURL=OFF -DWHISPER_COMMON_FFMPEG=OFF -DWHISPER_ALL_WARNINGS=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build "${_whisper_cli_BINARY}" --target whisper-cli --parallel ${NALTO_ENGINE_JOBS}
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS "${NALTO_WHISPER_CLI}"
  EXCLUDE_FROM_ALL TRUE)

# llama-bench, the engine's own benchmark, is built only for bench/summary_runner, which compares our
# summary runner with it: a build of its own (the engine's tools switched on) with the same flags as the
# engine above, never part of the default build. `cmake --build <dir> --target llama_bench` builds it.
nalto_engine_tool_folder(_llama_bench llama-bench "${NALTO_ENGINES_DIR}/llama.cpp")
set(NALTO_LLAMA_BENCH "${_llama_bench_BINARY}/bin/llama-bench")
ExternalProject_Add(llama_bench
  SOURCE_DIR "${_llama_bench_SOURCE}"
  BINARY_DIR "${_llama_bench_BINARY}"
  PREFIX "${_llama_bench_BINARY}-stamps"
  DOWNLOAD_COMMAND ""
  UPDATE_COMMAND ""
  PATCH_COMMAND ""
  CMAKE_ARGS ${_engine_args} -DLLAMA_BUILD_COMMON=ON -DLLAMA_BUILD_TOOLS=ON ${_llama_args}
  BUILD_COMMAND ${CMAKE_COMMAND} --build "${_llama_bench_BINARY}" --target llama-bench --parallel ${NALTO_ENGINE_JOBS}
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS "${NALTO_LLAMA_BENCH}"
  EXCLUDE_FROM_ALL TRUE)
