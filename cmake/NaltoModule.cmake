# Helpers that keep every module and test target alike.

include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

# Warnings for our own code only (third-party sources such as SQLite keep their defaults).
function(nalto_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # PipeWire's headers write their helpers as macros with GNU statement expressions and C compound
    # literals, which expand in our code.
    target_compile_options(${target} PRIVATE -Wno-gnu-statement-expression -Wno-c99-extensions)
  endif()
  if(NALTO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# nalto_module(<target> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# A library for one module folder (static, or shared with NALTO_SHARED_MODULES); its headers are
# included as "<area>/<module>/<file>.h" relative to src/, e.g. #include "nalto/files/audio_seal.h".
function(nalto_module target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  _nalto_library(${target} ${NALTO_MODULE_KIND} "${ARG_SOURCES}" "${ARG_PUBLIC_DEPS}" "${ARG_PRIVATE_DEPS}")
  if(NALTO_SHARED_MODULES)
    # No <target>_EXPORTS macro: nothing reads it, and the objects stay those of the static build.
    set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
    # Its users link what it links privately, as they would a static library's (tests call into
    # those too); what they may include is unchanged, as the layer check reads it.
    foreach(dep IN LISTS ARG_PRIVATE_DEPS)
      set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_LIBRARIES "$<LINK_ONLY:${dep}>")
    endforeach()
  endif()
endfunction()

# What every module library shares: its sources, headers included from src/, its links, our warnings
# and its place in the order of modules.
function(_nalto_library target kind sources publicDeps privateDeps)
  add_library(${target} ${kind} ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${publicDeps} PRIVATE ${privateDeps})
  nalto_warnings(${target})
  nalto_layer_register(${target} ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# nalto_shared_module(<target> EXPORTS <namespace> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# A module built as a shared library that keeps everything it links to itself: symbols are hidden by
# default and a linker version script exports only the C++ names under <namespace> (e.g.
# platform::speech). It wraps a library that must not meet another copy of its own dependencies in
# one process (each engine carries its own ggml). Declarations it exports are marked
# __attribute__((visibility("default"))).
function(nalto_shared_module target)
  cmake_parse_arguments(ARG "" "EXPORTS" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_EXPORTS)
    message(FATAL_ERROR "nalto_shared_module(${target}) needs EXPORTS <namespace>")
  endif()
  _nalto_library(${target} SHARED "${ARG_SOURCES}" "${ARG_PUBLIC_DEPS}" "${ARG_PRIVATE_DEPS}")
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}.map")
  file(WRITE "${script}" "{\n  global:\n    extern \"C++\" {\n      ${ARG_EXPORTS}::*;\n    };\n  local: *;\n};\n")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
  # Every symbol resolved inside the library, except under clang's sanitizers, whose runtime only the
  # program links (and exports to its libraries).
  if(NOT ((NALTO_SANITIZE OR NALTO_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
endfunction()

# nalto_header_module(<target> [DEPS ...]): a folder of headers only, as an interface target, so
# that what includes its headers links it like any other module.
function(nalto_header_module target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  nalto_layer_register(${target} ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# Brisko modules never reach into the app: their dependency lists may name only Brisko, platform
# and third-party targets. The check runs at configure time.
function(brisko_module target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  foreach(dep IN LISTS ARG_PUBLIC_DEPS ARG_PRIVATE_DEPS)
    if(dep MATCHES "^nalto_")
      message(FATAL_ERROR "${target} is a Brisko module and may not link the app target ${dep}")
    endif()
  endforeach()
  nalto_module(${target} ${ARGN})
endfunction()

# nalto_test(<name> LABEL <folder> SOURCES ... [DEPS ...] [GUI | XCB])
# One test executable per test file; CTest runs each as one test carrying the label of the folder
# of the code it tests, so `ctest -L store` runs one subsystem's tests. GUI tests get a QApplication
# on the offscreen platform instead of a QCoreApplication; XCB tests get one on a private Xvfb display
# started before it (testsupport::display(); offscreen, and the display's status says why, when no
# X server can start).
function(nalto_test name)
  cmake_parse_arguments(ARG "GUI;XCB" "LABEL" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "nalto_test(${name}) needs a LABEL")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_XCB)
    target_link_libraries(${name} PRIVATE nalto_test_support_xcb ${ARG_DEPS})
  elseif(ARG_GUI)
    target_link_libraries(${name} PRIVATE nalto_test_support_gui ${ARG_DEPS})
  else()
    target_link_libraries(${name} PRIVATE nalto_test_support ${ARG_DEPS})
  endif()
  nalto_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT 600)
endfunction()

# Every target made in `directory` and the directories below it, for the walks that add to targets once
# all exist (cmake/Tsan.cmake, cmake/Pch.cmake).
function(nalto_targets_below directory out)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    nalto_targets_below("${subdirectory}" below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} "${targets}" PARENT_SCOPE)
endfunction()
