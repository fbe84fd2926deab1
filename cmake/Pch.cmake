# Precompiled headers (NALTO_PCH). Most of a unit's front-end time goes into the same headers of Qt
# and the standard library, so they are compiled once into a precompiled header and every target of
# ours reuses it (REUSE_FROM): most tests are one source file, so a header compiled per target would
# save nothing. A few targets own the shared headers, one per set of flags that a precompiled header
# must match (see _nalto_pch_use below); targets that match none get no header.
#
# Only headers that every user may include and whose content no user's own definitions change go in:
# QtCore's (not QtGui's or QtWidgets', which only the UI modules link, nor QtTest's, which reads the
# QT_*_LIB definitions its users differ in), the standard library's and GoogleTest's. clang takes a
# header built without a definition that its user adds, and refuses one built with a different value:
# the owners define only what all their users define. tools/check-pch-headers checks, for every user,
# that it reads the headers as it would without one.

# The most included, each in a sixth or more of the units of src/ and tests/ (counted with clang -H).
set(NALTO_PCH_CORE_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstring> <deque>
  <filesystem> <functional> <future> <map> <memory> <mutex> <optional> <set> <span> <stop_token>
  <string> <thread> <unordered_map> <utility> <variant> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDebug> <QDir> <QFile> <QHash> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QList> <QMap> <QObject> <QPointer> <QSet> <QString> <QStringList>
  <QTimeZone> <QUrl> <QUuid> <QVariant>)
set(NALTO_PCH_TEST_HEADERS ${NALTO_PCH_CORE_HEADERS} <gtest/gtest.h>)

# Checked with clang only (the Makefile's compiler); other compilers build without.
if(NALTO_PCH AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(STATUS "Precompiled headers: off, they are made for clang")
  set(NALTO_PCH OFF)
endif()

# ccache caches units that use a precompiled header only with these (its manual's "Precompiled
# headers"): it cannot see the definitions and time macros a unit takes from the header, and the
# header is made just before its users. Set for this build's compiles alone, whatever the user's
# own ccache configuration says; the engines and the fuzzers keep the plain launcher.
if(NALTO_PCH AND CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CCACHE_PROGRAM})
endif()

if(NALTO_PCH AND CMAKE_GENERATOR MATCHES "Ninja")
  # So that a clone in another folder reuses the compiler cache (CCACHE_BASEDIR), as CI's does:
  # - ccache makes the paths of the compiler's own options relative, not those passed on through
  #   -Xclang as CMake passes the header: here they go to the driver. The driver would take a
  #   "<header>.pch" beside an -include'd header as the precompiled header to use, also while a new
  #   one is made from it, so the file is named otherwise.
  # - A precompiled header names the files it was made from, and so do its users' dependencies: one
  #   made in another folder and taken from the cache would tie them to that folder, which may be
  #   gone. Made from relative paths (ccache's) under /proc/self/cwd, it names the files of the
  #   folder it is used in, wherever it was made: Ninja runs every compile in the build folder's top.
  #   And without file times (-fno-pch-timestamp), which differ in every checkout.
  set(CMAKE_PCH_EXTENSION .clang-pch)
  set(CMAKE_CXX_COMPILE_OPTIONS_CREATE_PCH -Xclang -emit-pch -Xclang -fno-pch-timestamp
      -working-directory /proc/self/cwd -include <PCH_HEADER> -x c++-header)
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include-pch <PCH_FILE> -include <PCH_HEADER>)
endif()

# ccache hashes the definitions of a unit that takes a precompiled header, even when it looks the
# unit up by its preprocessed text. Qt's test target defines each test's source and build folders
# (for QFINDTESTDATA and QTEST_MAIN, which our tests do not use) as absolute paths, so no test unit of
# one clone would be found in the cache by another: they are left out.
if(NALTO_PCH AND TARGET Qt6::Test)
  get_target_property(definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
  set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${definitions}")
endif()

# The target that owns the shared header for one kind of user: tests (GoogleTest's header too) or
# not, and the visibility flags of a shared module, which clang requires to match. Made when the
# first such user is found.
function(_nalto_pch_owner tests hidden out)
  set(owner nalto_pch)
  if(tests)
    string(APPEND owner _test)
  endif()
  if(hidden)
    string(APPEND owner _hidden)
  endif()
  set(${out} ${owner} PARENT_SCOPE)
  if(TARGET ${owner})
    return()
  endif()
  set(source "${PROJECT_BINARY_DIR}/generated/pch/${owner}.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT "// The source of the target that owns a shared precompiled header.\n")
  add_library(${owner} OBJECT EXCLUDE_FROM_ALL "${source}")
  target_link_libraries(${owner} PRIVATE Qt6::Core)
  set(headers ${NALTO_PCH_CORE_HEADERS})
  if(tests)
    target_link_libraries(${owner} PRIVATE GTest::gtest)
    set(headers ${NALTO_PCH_TEST_HEADERS})
  endif()
  # For C++ only; a header's closing angle bracket would end the expression, hence ANGLE-R.
  list(TRANSFORM headers REPLACE "^<(.*)>$" "$<$<COMPILE_LANGUAGE:CXX>:<\\1$<ANGLE-R>>")
  target_precompile_headers(${owner} PRIVATE ${headers})
  if(hidden)
    set_target_properties(${owner} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
  set_target_properties(${owner} PROPERTIES AUTOMOC OFF)
  nalto_warnings(${owner})
endfunction()

# What using `dependency` brings to a unit's compile: the targets whose usage requirements it takes
# (itself and what it links publicly, not those it only links) and the compile options they ask for.
function(_nalto_pch_usage dependency targets_out options_out)
  get_property(known GLOBAL PROPERTY _NALTO_PCH_TARGETS_${dependency} SET)
  if(NOT known)
    # Marked before the walk, so that libraries that link each other end it.
    set_property(GLOBAL PROPERTY _NALTO_PCH_TARGETS_${dependency} "")
    set(targets ${dependency})
    get_target_property(options ${dependency} INTERFACE_COMPILE_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    get_target_property(links ${dependency} INTERFACE_LINK_LIBRARIES)
    _nalto_pch_usage_of_all("${links}" below belowOptions)
    list(APPEND targets ${below})
    list(APPEND options ${belowOptions})
    list(REMOVE_DUPLICATES targets)
    list(REMOVE_DUPLICATES options)
    set_property(GLOBAL PROPERTY _NALTO_PCH_TARGETS_${dependency} "${targets}")
    set_property(GLOBAL PROPERTY _NALTO_PCH_OPTIONS_${dependency} "${options}")
  endif()
  get_property(targets GLOBAL PROPERTY _NALTO_PCH_TARGETS_${dependency})
  get_property(options GLOBAL PROPERTY _NALTO_PCH_OPTIONS_${dependency})
  set(${targets_out} "${targets}" PARENT_SCOPE)
  set(${options_out} "${options}" PARENT_SCOPE)
endfunction()

# The same for one entry of a list of links.
function(_nalto_pch_usage_of link targets_out options_out)
  set(${targets_out} "" PARENT_SCOPE)
  set(${options_out} "" PARENT_SCOPE)
  if(link MATCHES "^PkgConfig::(.*)$" AND NOT TARGET "${link}")
    # pkg-config's targets are seen only in the folder that looked them up; their options are cached.
    set(${options_out} "${${CMAKE_MATCH_1}_CFLAGS_OTHER}" PARENT_SCOPE)
  elseif(TARGET "${link}")
    # Other names (plain libraries, $<LINK_ONLY:...>, other generator expressions) bring nothing.
    get_target_property(aliased ${link} ALIASED_TARGET)
    if(aliased)
      set(link ${aliased})
    endif()
    _nalto_pch_usage(${link} targets options)
    set(${targets_out} "${targets}" PARENT_SCOPE)
    set(${options_out} "${options}" PARENT_SCOPE)
  endif()
endfunction()

# The same for a whole list of links, together.
function(_nalto_pch_usage_of_all links targets_out options_out)
  set(targets "")
  set(options "")
  foreach(link IN LISTS links)
    _nalto_pch_usage_of("${link}" linkTargets linkOptions)
    list(APPEND targets ${linkTargets})
    list(APPEND options ${linkOptions})
  endforeach()
  set(${targets_out} "${targets}" PARENT_SCOPE)
  set(${options_out} "${options}" PARENT_SCOPE)
endfunction()

function(_nalto_pch_without target why)
  string(REPLACE ";" " " why "${why}")
  set_property(GLOBAL APPEND PROPERTY _NALTO_PCH_WITHOUT "${target} (${why})")
endfunction()

# Gives `target` the shared header that fits it, or none.
function(_nalto_pch_use target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(directory ${target} SOURCE_DIR)
  set(cxx FALSE)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${directory}")
    if(source MATCHES "\\.cpp$")
      set(cxx TRUE)
    endif()
    # A file with flags of its own (an optimised kernel) may not match the header's.
    get_source_file_property(options ${source} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    get_source_file_property(flags ${source} TARGET_DIRECTORY ${target} COMPILE_FLAGS)
    get_source_file_property(definitions ${source} TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
    if(options OR flags OR definitions)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  if(NOT cxx)
    return()
  endif()
  get_target_property(links ${target} LINK_LIBRARIES)
  _nalto_pch_usage_of_all("${links}" used options)
  # Without Qt the header's code would not link (Qt's version tag), and the flags differ anyway.
  if(NOT "Qt6::Core" IN_LIST used)
    _nalto_pch_without(${target} "no Qt")
    return()
  endif()
  # Options the header was not built with (an optimisation level, -pthread) change the language it
  # was parsed in, and clang refuses it; warnings and definitions do not (see above). The owners
  # have the whole project's options and Qt's.
  get_target_property(own ${target} COMPILE_OPTIONS)
  if(own)
    list(APPEND options ${own})
  endif()
  get_directory_property(everyone DIRECTORY "${PROJECT_SOURCE_DIR}" COMPILE_OPTIONS)
  list(REMOVE_ITEM options ${everyone})
  list(FILTER options EXCLUDE REGEX "^(-W|-D|-fPIC$)")
  if(options)
    _nalto_pch_without(${target} "${options}")
    return()
  endif()
  get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
  get_target_property(inlines ${target} VISIBILITY_INLINES_HIDDEN)
  if(visibility STREQUAL "hidden" AND inlines)
    set(hidden TRUE)
  elseif(visibility OR inlines)
    _nalto_pch_without(${target} "visibility")
    return()
  else()
    set(hidden FALSE)
  endif()
  set(tests FALSE)
  if("GTest::gtest" IN_LIST used)
    set(tests TRUE)
  endif()
  _nalto_pch_owner(${tests} ${hidden} owner)
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# Called last, once every target exists.
function(nalto_precompile_headers)
  if(NALTO_PCH)
    nalto_targets_below("${PROJECT_SOURCE_DIR}" targets)
    foreach(target IN LISTS targets)
      _nalto_pch_use(${target})
    endforeach()
    get_property(without GLOBAL PROPERTY _NALTO_PCH_WITHOUT)
    list(JOIN without ", " without)
    message(STATUS "Precompiled headers: none for ${without}")
  endif()
endfunction()
