/*
 * Runs `body` on a new std::thread and joins it before returning ok, with name and stack size
 * unused.
 */
#include "platform/thread.h"

#include <thread>

namespace corvelant::platform {

Status run_on_thread(const std::string& name, std::size_t stack_size,
                     const std::function<void()>& body) {
  (void)name;
  (void)stack_size;
  std::thread thread(body);
  thread.join();
  return ok_status();
}

}  // namespace corvelant::platform
