# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX thread model, for std::thread
# and friends). Test programs run under Wine through CTest's emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries and headers only from the cross root (and the dependencies the project builds itself,
# added by cmake/WindowsDeps.cmake); programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian installs the 64-bit Wine loader outside PATH.
find_program(CORVELANT_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(CORVELANT_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVELANT_WINE64})
endif()

# Everything linked statically: no libstdc++, libgcc or winpthread DLL has to be found beside a
# program.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
