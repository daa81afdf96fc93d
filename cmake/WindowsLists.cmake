# What the Windows build leaves out, by name; the Linux build builds and runs all of it.

# Sources still written against POSIX calls whose Windows sides are being written, by path from
# the top of the tree: left out of their libraries in the Windows build, so that what does not
# reach them links. Drop a line once its file builds for Windows.
set(CORVELANT_WINDOWS_PENDING_SOURCES
)

# Targets that cannot be built for Windows until then (they reach a pending source, or their own
# test sources use POSIX calls being ported): defined but left out of the Windows build
# (EXCLUDE_FROM_ALL, no test registered).
set(CORVELANT_WINDOWS_PENDING
)

# Tests that are POSIX by nature, each with why.
set(CORVELANT_WINDOWS_SKIPPED_TESTS
  # Decodes the icon with ImageMagick through popen() and a POSIX shell; the icon data is the
  # same on every system, and the Linux build checks it.
  manifest_default_window_icon_test
  # Drives the asset table generator, a build tool of the build machine, through a POSIX shell.
  manifest_asset_table_test
  # Converts with the real FFmpeg (none can be had for Windows here) and with POSIX shell-script
  # stand-ins, named pipes, file-size limits and a second instance killed by a signal.
  # core_conversion_windows_test is its Windows counterpart, with the stand-in ffmpeg.exe.
  core_conversion_test
  # Build POSIX trees (links, "/" paths, XDG variables set with setenv()) and expect POSIX answers;
  # platform_scope_windows_test and platform_path_windows_test are their Windows counterparts.
  platform_scope_test
  platform_path_test
  # Start children and threads through POSIX calls (spawn.h, sys/wait.h, alloca.h, signals);
  # platform_child_process_windows_test and platform_thread_windows_test are their counterparts.
  platform_thread_test
  platform_child_process_test
  # Starts its probe through env(1) to give it the variables under test; the child processes
  # set no environment of their own, and Windows has no env.
  platform_logger_test
)

# Single cases that are POSIX by nature, as TEST_TARGET:Suite.Case: listed, but not run.
set(CORVELANT_WINDOWS_SKIPPED_CASES
  # Makes a symbolic link, which needs a privilege on Windows and which MinGW's C++ library cannot
  # make at all ("Function not implemented"); the hard-link half of the case is POSIX-only too.
  core_output_path_test:OutputPathTest.OutputThatLinksToTheInputCountsAsTheInput
  # Swaps a symbolic link under the opener, for the same reason; the Windows scope's own link
  # handling is platform_scope_windows_test's.
  platform_opener_test:OpenerScopeTest.OpensThePathTheScopeJudgedEvenWhenALinkIsSwappedAfterwards
)

# Marks TARGET's skipped cases as disabled once CTest has listed them (after the discovery
# include file that gtest_discover_tests has just registered in this folder).
function(corvelant_skip_cases target)
  set(cases)
  foreach(entry IN LISTS CORVELANT_WINDOWS_SKIPPED_CASES)
    if(WIN32 AND entry MATCHES "^${target}:(.+)$")
      list(APPEND cases ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(cases)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_skipped_cases.cmake)
    list(JOIN cases " " names)
    file(WRITE ${file} "set_tests_properties(${names} PROPERTIES DISABLED TRUE)\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  endif()
endfunction()

# True (in VAR) when TARGET is not built for this system.
function(corvelant_left_out target var)
  set(out OFF)
  if(WIN32 AND (target IN_LIST CORVELANT_WINDOWS_PENDING
                OR target IN_LIST CORVELANT_WINDOWS_SKIPPED_TESTS))
    set(out ON)
  endif()
  set(${var} ${out} PARENT_SCOPE)
endfunction()

function(corvelant_windows_pending target)
  corvelant_left_out(${target} out)
  if(out)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# The SOURCES less the pending ones, in VAR (relative paths are taken from the current folder).
function(corvelant_windows_sources var)
  set(kept)
  foreach(source IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE full)
    cmake_path(RELATIVE_PATH full BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
    if(NOT (WIN32 AND relative IN_LIST CORVELANT_WINDOWS_PENDING_SOURCES))
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()
