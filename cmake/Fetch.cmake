# Build inputs that a script under tools/ fetches and checks into a cache outside the source tree.
set(NALTO_DEPS_CACHE "$ENV{HOME}/.cache/nalto-build" CACHE PATH "Where fetched build inputs are kept")

# nalto_fetch(<tool> <variable> <what>): runs tools/<tool> CACHE_DIR and sets <variable> to the folder
# it prints; a failed fetch or check stops the configure (the tool's own message names what failed).
function(nalto_fetch tool variable what)
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/tools/${tool} ${NALTO_DEPS_CACHE}
    OUTPUT_VARIABLE folder
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT IS_DIRECTORY "${folder}")
    message(FATAL_ERROR "Could not bring ${what} (tools/${tool}, its message is above)")
  endif()
  set(${variable} "${folder}" PARENT_SCOPE)
endfunction()
