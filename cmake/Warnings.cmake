# Warnings for every target of the project; CI turns them into errors.
option(CORVELANT_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

function(corvelant_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(CORVELANT_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
