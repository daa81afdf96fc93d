# The dependencies of the Windows cross build, as the same target names the Linux build finds.
# Header-only libraries come from Debian's own packages through a folder of links (the whole of
# /usr/include would bring Linux's C library headers in); PCRE2, Brotli, uriparser and GoogleTest
# are built for Windows by scripts/windows-deps.sh into CORVELANT_WINDOWS_DEPS.
set(CORVELANT_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps/prefix
    CACHE PATH "Where scripts/windows-deps.sh installed the Windows libraries")
list(APPEND CMAKE_FIND_ROOT_PATH ${CORVELANT_WINDOWS_DEPS})

# Windows 10 and later; Asio reads it to pick its socket and I/O-completion interfaces.
add_compile_definitions(_WIN32_WINNT=0x0A00)

set(header_links ${CMAKE_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${header_links})
foreach(entry asio asio.hpp nlohmann spdlog fmt)
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "/usr/include/${entry} is missing: scripts/setup.sh installs it")
  endif()
  file(CREATE_LINK /usr/include/${entry} ${header_links}/${entry} SYMBOLIC)
endforeach()
set(ASIO_INCLUDE_DIR ${header_links} CACHE PATH "Standalone Asio's headers")

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${header_links})
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${header_links}
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)
add_library(spdlog::spdlog INTERFACE IMPORTED)
set_target_properties(spdlog::spdlog PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${header_links}
  INTERFACE_COMPILE_DEFINITIONS "SPDLOG_HEADER_ONLY;SPDLOG_FMT_EXTERNAL"
  INTERFACE_LINK_LIBRARIES fmt::fmt)

# corvelant_windows_library(TARGET name LIBS lib... [DEFINES def...]): static libraries of the
# prefix, first the ones that need the later ones.
function(corvelant_windows_library)
  cmake_parse_arguments(ARG "" "TARGET" "LIBS;DEFINES" ${ARGN})
  set(files)
  foreach(lib IN LISTS ARG_LIBS)
    set(file ${CORVELANT_WINDOWS_DEPS}/lib/lib${lib}.a)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${file} is missing: run scripts/windows-deps.sh ${CORVELANT_WINDOWS_DEPS}/..")
    endif()
    list(APPEND files ${file})
  endforeach()
  add_library(${ARG_TARGET} INTERFACE IMPORTED)
  set_target_properties(${ARG_TARGET} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${CORVELANT_WINDOWS_DEPS}/include
    INTERFACE_LINK_LIBRARIES "${files}"
    INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINES}")
endfunction()

# The same names pkg_check_modules gives them on Linux; statically linked, so no import
# declarations.
corvelant_windows_library(TARGET PkgConfig::PCRE2 LIBS pcre2-8 DEFINES PCRE2_STATIC)
corvelant_windows_library(TARGET PkgConfig::BROTLI
  LIBS brotlidec-static brotlienc-static brotlicommon-static)
corvelant_windows_library(TARGET PkgConfig::URIPARSER LIBS uriparser DEFINES URI_STATIC_BUILD)

# GoogleTest's own package files, from the same prefix.
set(GTest_DIR ${CORVELANT_WINDOWS_DEPS}/lib/cmake/GTest CACHE PATH "GoogleTest built for Windows")

# The window shell's Windows backend needs the WebView2 SDK and runtime, which cannot be had
# here: the Windows build is the portable libraries and their tests.
set(CORVELANT_WITH_GTK OFF)
