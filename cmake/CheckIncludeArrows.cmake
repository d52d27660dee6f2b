# Run with -P: fails when a source under src/ includes a header of a layer it
# may not depend on. The layers, each with what it may include besides its
# own headers; nothing points back up:
#   analysis   nothing
#   commands   analysis
#   platform   analysis, commands (the interfaces it implements)
#   shell      analysis, commands, platform
#   resources  shell (and what shell may)
#   ui         resources, shell, platform, commands, analysis
#   app        everything
cmake_minimum_required(VERSION 3.25)

set(allowed_analysis "")
set(allowed_commands analysis)
set(allowed_platform analysis commands)
set(allowed_shell analysis commands platform)
set(allowed_resources analysis commands platform shell)
set(allowed_ui analysis commands platform shell resources)
set(allowed_app analysis commands platform shell resources ui)
set(layers analysis commands platform shell resources ui app)
string(JOIN "|" layer_pattern ${layers})

set(offenders "")
file(GLOB_RECURSE sources "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp")
foreach(source IN LISTS sources)
  file(RELATIVE_PATH relative "${SOURCE_DIR}/src" "${source}")
  string(REGEX MATCH "^[^/]+" layer "${relative}")
  if(NOT layer IN_LIST layers)
    list(APPEND offenders "${source}: src/${layer}/ is no known layer")
    continue()
  endif()
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](${layer_pattern})/")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "[<\"](${layer_pattern})/" included "${line}")
    set(target_layer "${CMAKE_MATCH_1}")
    if(NOT target_layer STREQUAL layer AND NOT target_layer IN_LIST allowed_${layer})
      list(APPEND offenders "${source}: ${layer} may not include ${target_layer}: ${line}")
    endif()
  endforeach()
endforeach()
if(offenders)
  string(REPLACE ";" "\n  " text "${offenders}")
  message(FATAL_ERROR "Includes against the layers' order:\n  ${text}")
endif()
