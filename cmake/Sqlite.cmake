# SQLite >= 3.42 from its amalgamation (see tools/fetch-sqlite), compiled once as a library
# with FTS5. The object store and the search index both link this one copy.
include(${CMAKE_CURRENT_LIST_DIR}/Fetch.cmake)
nalto_fetch(fetch-sqlite NALTO_SQLITE_DIR "the SQLite amalgamation")

# Of the modules' kind, so that a test that links it beside shared modules still has one copy.
add_library(nalto_sqlite ${NALTO_MODULE_KIND} "${NALTO_SQLITE_DIR}/sqlite3.c")
target_include_directories(nalto_sqlite SYSTEM PUBLIC "${NALTO_SQLITE_DIR}")
target_compile_definitions(nalto_sqlite PRIVATE
  SQLITE_ENABLE_FTS5
  SQLITE_THREADSAFE=1
  SQLITE_DQS=0
  SQLITE_DEFAULT_WAL_SYNCHRONOUS=1
  SQLITE_OMIT_LOAD_EXTENSION
  SQLITE_USE_URI=1)
set_target_properties(nalto_sqlite PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 11)
find_package(Threads REQUIRED)
target_link_libraries(nalto_sqlite PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
# The amalgamation is third-party code: no sanitizer instrumentation noise and no project warnings.
target_compile_options(nalto_sqlite PRIVATE -w)
