# AddressSanitizer and UndefinedBehaviorSanitizer for the whole build.
option(CORVELANT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(CORVELANT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # No vptr check: the executable exports its instrumented copies of libstdc++'s inline templates
  # (std::shared_ptr's release among them), the web engine's library binds to those at run time,
  # and the check then takes the engine's objects, built without RTTI, for objects of the wrong
  # type. The program aborted so whenever JavaScriptCore dropped its idle context.
  add_compile_options(-fno-sanitize=vptr)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # clang 14's function-type check fails on coroutines ("Cannot represent a difference across
    # sections"); it can go with a newer clang.
    add_compile_options(-fno-sanitize=function)
  endif()
endif()
