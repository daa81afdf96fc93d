# AddressSanitizer and UndefinedBehaviorSanitizer for the whole build.
option(CORVELANT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(CORVELANT_SANITIZE)
  # Without the vptr check: the shell is linked with --export-dynamic (GTK's pkg-config flags), so
  # JavaScriptCore, built without RTTI, binds to the program's checked copies of the standard
  # library's templates; when the web view's idle script context is freed after some seconds,
  # each shared_ptr that JavaScriptCore releases fails the check although nothing is wrong.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # clang 14's function-type check fails on coroutines ("Cannot represent a difference across
    # sections"); it can go with a newer clang.
    add_compile_options(-fno-sanitize=function)
  endif()
endif()
