# The manifest's build tools for a cross build: built for the build machine by a nested host build
# of manifest/tools alone, and known here by the names a native build gives them.
include(ExternalProject)

set(host_tools_dir ${CMAKE_BINARY_DIR}/host-tools)
set(host_tools corvelant_icon_pixels corvelant_asset_table_gen)
set(host_tool_files)
foreach(tool IN LISTS host_tools)
  list(APPEND host_tool_files ${host_tools_dir}/${tool})
endforeach()

ExternalProject_Add(corvelant_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/manifest/tools
  BINARY_DIR ${host_tools_dir}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
             -DCORVELANT_WARNINGS_AS_ERRORS=${CORVELANT_WARNINGS_AS_ERRORS}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_tool_files})

foreach(tool IN LISTS host_tools)
  add_executable(${tool} IMPORTED GLOBAL)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${host_tools_dir}/${tool})
  add_dependencies(${tool} corvelant_host_tools)
endforeach()
