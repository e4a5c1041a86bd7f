# check_service_origin(ORIGIN): stops the configuration unless the program would accept ORIGIN as
# its built-in service origin. The program's own rule (lookup/service_origin.cc) decides, built
# and run here, so that no build can refuse every start. Checked again only when ORIGIN changes.
function(check_service_origin origin)
  if(DEFINED CACHE{MORVANEL_CHECKED_SERVICE_ORIGIN}
     AND "${MORVANEL_CHECKED_SERVICE_ORIGIN}" STREQUAL "${origin}")
    return()
  endif()
  if(CMAKE_CROSSCOMPILING)
    message(WARNING "MORVANEL_SERVICE_ORIGIN is not checked when cross-compiling")
    return()
  endif()
  set(folder ${CMAKE_BINARY_DIR}/check_service_origin)
  file(WRITE ${folder}/origin.txt "${origin}")
  try_run(run_result compile_result ${folder}
    SOURCES ${PROJECT_SOURCE_DIR}/cmake/check_service_origin.cc
            ${PROJECT_SOURCE_DIR}/lookup/service_origin.cc
    CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}"
    LINK_LIBRARIES PkgConfig::IDN2
    CXX_STANDARD 20
    COMPILE_OUTPUT_VARIABLE compile_output
    RUN_OUTPUT_VARIABLE run_output
    ARGS ${folder}/origin.txt)
  if(NOT compile_result)
    message(FATAL_ERROR "Cannot build the check of MORVANEL_SERVICE_ORIGIN:\n${compile_output}")
  endif()
  if(NOT run_result EQUAL 0)
    message(FATAL_ERROR "MORVANEL_SERVICE_ORIGIN \"${origin}\" is refused: ${run_output}; expected "
                        "http://HOST[:PORT] or https://HOST[:PORT]")
  endif()
  message(STATUS "The built-in service origin: ${run_output}")
  set(MORVANEL_CHECKED_SERVICE_ORIGIN "${origin}" CACHE INTERNAL "The origin checked last")
endfunction()
