# The self-contained install and its release archive. `cmake --install` writes the tree the updater
# replaces as a whole: bin/nalto and the engines' shared libraries in lib/, found through a relative
# run path so the tree works wherever it is unpacked. The target `release-archive` packs that tree of
# this build into <build>/release/nalto-<version>-linux-<arch>.tar.gz (members relative to the tree's
# root, owned by root, in name order); tools/sign-release signs it with a key kept outside the repository.
include(GNUInstallDirs)

set_target_properties(nalto platform_llm platform_speech PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS nalto RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS platform_llm platform_speech LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

set(_release_stage "${PROJECT_BINARY_DIR}/release/stage")
set(_release_archive
    "${PROJECT_BINARY_DIR}/release/nalto-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}.tar.gz")
add_custom_target(release-archive
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${_release_stage}" "${_release_archive}"
  COMMAND ${CMAKE_COMMAND} --install "${PROJECT_BINARY_DIR}" --prefix "${_release_stage}" --strip
  COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -C "${_release_stage}" -czf "${_release_archive}" .
  COMMAND ${CMAKE_COMMAND} -E echo "${_release_archive}"
  DEPENDS nalto platform_llm platform_speech
  VERBATIM)
