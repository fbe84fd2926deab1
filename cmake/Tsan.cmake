# ThreadSanitizer builds only (NALTO_TSAN): every executable gets the build aids in cmake/tsan/, which
# let QProcess's vfork-style children start under the runtime (vfork_clone.c) and tell the runtime of
# the hand-offs our code makes through Qt and GLib (qt_handoffs.cpp, glib_handoffs.c); each file says
# why. They must be objects of each executable, not library members, for their definitions to take the
# place of the runtime's, Qt's and GLib's; so once every directory is added, this walks them all and
# adds them to each executable.
if(NALTO_TSAN)
  add_library(nalto_tsan_aids OBJECT cmake/tsan/vfork_clone.c cmake/tsan/qt_handoffs.cpp cmake/tsan/glib_handoffs.c)
  pkg_check_modules(TSAN_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
  # Qt's and GLib's headers only: the functions these call are looked up at run time.
  target_include_directories(nalto_tsan_aids PRIVATE $<TARGET_PROPERTY:Qt6::Core,INTERFACE_INCLUDE_DIRECTORIES>
                             $<TARGET_PROPERTY:PkgConfig::TSAN_GLIB,INTERFACE_INCLUDE_DIRECTORIES>)
  # Without a version tag: an executable that does not link Qt gets these objects too.
  target_compile_definitions(nalto_tsan_aids PRIVATE $<TARGET_PROPERTY:Qt6::Core,INTERFACE_COMPILE_DEFINITIONS>
                             QT_NO_VERSION_TAGGING)
  set_target_properties(nalto_tsan_aids PROPERTIES AUTOMOC OFF)
  nalto_targets_below("${PROJECT_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:nalto_tsan_aids>)
    endif()
  endforeach()
endif()
