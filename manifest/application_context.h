#pragma once

// The compiled-in ApplicationContext of Corvelant.

#include <string_view>

#include "platform/context.h"
#include "platform/support/result.h"

namespace corvelant::manifest {

// The two built-in texts that are parsed while the context is built; every other value is a
// constant that needs no check.
struct ParsedTexts {
  std::string_view dev_server_address = "http://localhost:3000/";
  std::string_view version = "0.1.0";
};

// Builds the whole context from constants. Fails only when a built-in address or version does not
// parse.
platform::Result<platform::ApplicationContext> build_application_context();

// The same with the parsed texts given, so that their failures can be shown. A separate name, not
// an overload, so that build_application_context stays usable as a plain function value.
platform::Result<platform::ApplicationContext> build_application_context_with(
    const ParsedTexts& texts);

// The body of the context thread: builds the context once and returns the result unchanged.
platform::Result<platform::ApplicationContext> context_thread_entry();

}  // namespace corvelant::manifest
