# ThreadSanitizer builds only (NALTO_TSAN): every executable gets cmake/tsan/vfork_clone.c, which
# lets QProcess's vfork-style children start under the runtime (the file says why). It must be an
# object of each executable, not a library member, for its clone to take the runtime's place; so once
# every directory is added, this walks them all and adds it to each executable target.
function(nalto_tsan_executables_in directory)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(type STREQUAL "EXECUTABLE" AND NOT imported)
      target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/tsan/vfork_clone.c")
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    nalto_tsan_executables_in("${subdirectory}")
  endforeach()
endfunction()

if(NALTO_TSAN)
  nalto_tsan_executables_in("${PROJECT_SOURCE_DIR}")
endif()
