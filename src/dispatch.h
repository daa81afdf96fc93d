#pragma once

// The command dispatcher: the shell's handler for every invocation not addressed to a plug-in.

#include "platform/invocation.h"

namespace corvelant::core {

// Starts one task for `convert_video`, `convert_audio` or `extract_audio_from_video` and returns
// true; returns false for any other name.
bool dispatch_command(platform::Invocation&& invocation);

}  // namespace corvelant::core
