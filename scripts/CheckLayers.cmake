# Fails when a source file includes a header of a folder that its own
# folder may not use: the layers of docs/ARCHITECTURE.md, held by the
# build itself. Run as cmake -DSOURCE_DIR=<project> -P CheckLayers.cmake.
cmake_minimum_required(VERSION 3.25)

# Each folder with the folders its files may include, its own included.
set(allowed_platform/core core)
set(allowed_platform/core/store core)
set(allowed_platform/ini core ini)
set(allowed_platform/journal core ini journal)
set(allowed_platform/screen core screen)
set(allowed_platform/controls core screen controls)
set(allowed_platform/listbox core journal screen controls listbox)
set(allowed_platform/form core screen controls listbox form)
set(allowed_platform/dialogs core ini screen dialogs)
# The start-up calls up into the application through the one entry point
# it declares itself, process/WinMain.h.
set(allowed_platform/process core ini journal screen controls listbox form dialogs process)
set(allowed_storage core ini storage)
set(allowed_app core ini journal screen controls listbox form dialogs process storage app)

set(failures "")
foreach(folder platform/core platform/core/store platform/ini platform/journal platform/screen platform/controls platform/listbox platform/form platform/dialogs platform/process storage app)
  file(GLOB sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    # Headers only: a file such as the icon's lines is no layer's.
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^#include \"[^\"]*\\.h\"")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "^#include \"([^\"]*)\"" whole "${line}")
      set(header ${CMAKE_MATCH_1})
      if(NOT header MATCHES "/")
        list(APPEND failures "${source}: \"${header}\" is included without its folder")
        continue()
      endif()
      string(REGEX REPLACE "/.*" "" layer "${header}")
      if(NOT layer IN_LIST allowed_${folder})
        list(APPEND failures "${source}: ${folder} may not include \"${header}\"")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Includes against the layers:\n  ${text}")
endif()
