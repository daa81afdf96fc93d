# The release program small and no slower: its libraries' code in sections of their own, hidden
# unless exported, and kept as link-time-optimisation IR beside the machine code ("fat" objects),
# so that the program is linked with link-time optimisation and section garbage collection while
# the tests link the same libraries as plain objects, without the cost of an optimising link each.
# Optimised GCC builds only: the sanitizer and fuzzer builds keep their own flags, and clang 14
# has no fat objects.
set(CORVELANT_LEAN_PROGRAM OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT WIN32 AND NOT CORVELANT_SANITIZE AND NOT CORVELANT_BUILD_FUZZERS
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(CORVELANT_LEAN_PROGRAM ON)
endif()

# For each library the program is made of.
function(corvelant_lean_library target)
  if(CORVELANT_LEAN_PROGRAM)
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                               VISIBILITY_INLINES_HIDDEN ON)
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections -flto=auto
                                             -ffat-lto-objects)
  endif()
endfunction()

# For the program itself. GTK's pkg-config flags ask for --export-dynamic (for GtkBuilder's
# signal lookup by name, which the program does not use); exporting nothing keeps the dynamic
# symbol table to what the libraries need.
function(corvelant_lean_program target)
  corvelant_lean_library(${target})
  if(CORVELANT_LEAN_PROGRAM)
    target_link_options(${target} PRIVATE -flto=auto -Wl,--gc-sections -Wl,--as-needed -Wl,-O1
                                          -Wl,--no-export-dynamic)
  endif()
endfunction()
