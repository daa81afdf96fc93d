# libFuzzer builds (clang only): every target of the project gets the coverage instrumentation
# and the sanitizers the fuzzers need, so a finding inside the libraries is seen as well.
if(CORVELANT_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "CORVELANT_BUILD_FUZZERS needs clang (CC=clang CXX=clang++)")
  endif()
  # -fno-sanitize=function: clang 14's function-type check fails on coroutines ("Cannot represent
  # a difference across sections"); it can go with a newer clang.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
