#include "platform/runtime/thread.h"

#include <pthread.h>

#include <exception>
#include <system_error>

namespace corvelant::platform {

namespace {

// Linux keeps at most 15 bytes of a thread name; a longer one makes pthread_setname_np fail.
constexpr std::size_t kMaxThreadName = 15;

struct ThreadStart {
  std::string name;
  const std::function<void()>* body;
  std::exception_ptr escaped;
};

void* thread_main(void* argument) {
  auto* start = static_cast<ThreadStart*>(argument);
  ::pthread_setname_np(::pthread_self(), start->name.c_str());
  try {
    (*start->body)();
  } catch (...) {
    start->escaped = std::current_exception();
  }
  return nullptr;
}

std::string system_text(int error) { return std::generic_category().message(error); }

}  // namespace

Status run_on_thread(const std::string& name, std::size_t stack_size,
                     const std::function<void()>& body) {
  ThreadStart start{name.substr(0, kMaxThreadName), &body, nullptr};

  pthread_attr_t attributes;
  if (const int error = ::pthread_attr_init(&attributes); error != 0) {
    return fail(system_text(error));
  }
  int error = ::pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread;
  if (error == 0) error = ::pthread_create(&thread, &attributes, thread_main, &start);
  ::pthread_attr_destroy(&attributes);
  if (error != 0) return fail(system_text(error));

  ::pthread_join(thread, nullptr);
  // The body behaves as if it had run on the calling thread: what it threw goes on from here.
  if (start.escaped) std::rethrow_exception(start.escaped);
  return ok_status();
}

}  // namespace corvelant::platform
