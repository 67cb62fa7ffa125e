#include "runtime/port/fiber.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cxxabi.h>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define NAVSIM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NAVSIM_ASAN 1
#endif
#endif
#ifdef NAVSIM_ASAN
#include <dlfcn.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace rt {

namespace {

// The C++ runtime's exception state of the running thread, as the common C++ ABI lays it out:
// the innermost caught exception, then the number of exceptions thrown and not yet caught.
struct RuntimeExceptionState {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};

RuntimeExceptionState* runtimeExceptions() {
  return reinterpret_cast<RuntimeExceptionState*>(abi::__cxa_get_globals());
}

#ifdef NAVSIM_ASAN
// The sanitizer's wrapper of swapcontext guesses the bounds of the new stack and warns once in
// every program that calls it. The switches here tell the sanitizer the bounds exactly, so they
// call the C library's own.
using SwapContext = int (*)(ucontext_t*, const ucontext_t*);
SwapContext librarySwapContext() {
  static const SwapContext swap = [] {
    void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    void* own = libc ? dlsym(libc, "swapcontext") : nullptr;
    return own ? reinterpret_cast<SwapContext>(own) : &swapcontext;
  }();
  return swap;
}
#endif

std::size_t pageBytes() {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

}  // namespace

Fiber::Fiber() {
  // The sanitizer is told the bounds of the stack it returns to.
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) {
      stackBottom_ = low;
      stackBytes_ = size;
    }
    pthread_attr_destroy(&attr);
  }
}

Fiber::Fiber(std::size_t stackBytes, void (*entry)(void*), void* arg) : entry_(entry), arg_(arg) {
  const std::size_t page = pageBytes();
  stackBytes_ = (stackBytes + page - 1) / page * page;
  mappingBytes_ = stackBytes_ + page;
  // Pages are taken from the host only as the stack grows into them.
  void* m = mmap(nullptr, mappingBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                 -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  mapping_ = m;
  // The lowest page stays unmapped, so that a task that overruns its stack faults at once.
  mprotect(mapping_, page, PROT_NONE);
  stackBottom_ = static_cast<char*>(mapping_) + page;
  getcontext(&context_);
  context_.uc_stack.ss_sp = const_cast<void*>(stackBottom_);
  context_.uc_stack.ss_size = stackBytes_;
  context_.uc_link = nullptr;
  const auto self = reinterpret_cast<std::uintptr_t>(this);
  makecontext(&context_, reinterpret_cast<void (*)()>(&Fiber::start), 2, static_cast<unsigned>(self >> 32),
              static_cast<unsigned>(self & 0xFFFFFFFFu));
}

Fiber::~Fiber() {
  if (!mapping_) return;
#ifdef NAVSIM_ASAN
  // Frames the fiber left behind must not mark memory that the host hands out again.
  __asan_unpoison_memory_region(stackBottom_, stackBytes_);
#endif
  munmap(mapping_, mappingBytes_);
}

void Fiber::start(unsigned hi, unsigned lo) {
  Fiber* self = reinterpret_cast<Fiber*>((static_cast<std::uintptr_t>(hi) << 32) | lo);
  self->landed();
  self->entry_(self->arg_);
  std::abort();  // an entry leaves with exitTo()
}

void Fiber::landed() {
#ifdef NAVSIM_ASAN
  __sanitizer_finish_switch_fiber(fakeStack_, nullptr, nullptr);
#endif
  RuntimeExceptionState* e = runtimeExceptions();
  e->caughtExceptions = exceptions_.caught;
  e->uncaughtExceptions = exceptions_.uncaught;
}

void Fiber::switchTo(Fiber& from, Fiber& to) {
  const RuntimeExceptionState* e = runtimeExceptions();
  from.exceptions_.caught = e->caughtExceptions;
  from.exceptions_.uncaught = e->uncaughtExceptions;
#ifdef NAVSIM_ASAN
  __sanitizer_start_switch_fiber(&from.fakeStack_, to.stackBottom_, to.stackBytes_);
  librarySwapContext()(&from.context_, &to.context_);
#else
  swapcontext(&from.context_, &to.context_);
#endif
  from.landed();
}

void Fiber::exitTo(Fiber& to) {
#ifdef NAVSIM_ASAN
  // No place to come back to: the sanitizer frees what it kept for this stack.
  __sanitizer_start_switch_fiber(nullptr, to.stackBottom_, to.stackBytes_);
#endif
  setcontext(&to.context_);
  std::abort();
}

}  // namespace rt
