// Execution contexts in user space: a Fiber is a stack of its own plus the registers saved when
// it was left, so that one host thread can run many flows of control, one at a time, and pass
// between them with a plain context switch instead of a hand-over between host threads.
//
// A Fiber made with the default constructor stands for the host thread's own stack: it is what a
// thread saves itself into when it enters its first fiber, and where a fiber returns to it.
// A Fiber made with an entry function owns a fresh stack (with an unmapped guard page below it)
// and starts in entry(arg) the first time something switches to it. The entry never returns: it
// leaves for good with exitTo().
//
// All fibers that switch among each other run on one host thread. Each keeps its own exception
// state (the C++ runtime's count of uncaught exceptions and its list of caught ones), and under
// AddressSanitizer and ThreadSanitizer each switch is announced, so the sanitizer follows the
// change of stack.
//
// On x86-64 a switch makes no system call: a few instructions of its own save the callee-saved
// registers and the floating-point control words on the stack left and take up the other one;
// the signal mask, which no fiber changes, stays as it is. On every other processor the C
// library's context calls (getcontext, makecontext, swapcontext) switch, at the cost of a system
// call each that saves and restores the signal mask. NAVSIM_FIBER_UCONTEXT, defined by the build
// (NAVSIM_FIBER=ucontext), takes the C library's calls on x86-64 too. Whoever includes this
// header must see the same choice as fiber.cpp: it changes the layout of a Fiber.
#pragma once

#if !defined(NAVSIM_FIBER_UCONTEXT) && !(defined(__x86_64__) && defined(__LP64__) && defined(__ELF__))
#define NAVSIM_FIBER_UCONTEXT 1
#endif
#ifdef NAVSIM_FIBER_UCONTEXT
#include <ucontext.h>
#endif

#include <cstddef>

namespace rt {

class Fiber {
 public:
  // The calling host thread's own stack.
  Fiber();
  // A new stack of `stackBytes` (rounded up to whole pages) that starts in entry(arg).
  Fiber(std::size_t stackBytes, void (*entry)(void*), void* arg);
  ~Fiber();  // frees the stack; the fiber must not be running
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // Saves the running context into `from` and continues `to`; returns when something switches
  // back to `from`. `from` must be the context that runs now.
  static void switchTo(Fiber& from, Fiber& to);
  // Leaves the running fiber for good and continues `to`. The stack left may be freed once `to`
  // runs.
  [[noreturn]] static void exitTo(Fiber& to);

  // The default stack size of a task: what a host thread gets by default.
  static constexpr std::size_t kDefaultStackBytes = 8u << 20;

 private:
#ifdef NAVSIM_FIBER_UCONTEXT
  static void start(unsigned hi, unsigned lo);  // the fiber's address, in two halves of 32 bits
  ucontext_t context_{};
#else
  static void start(Fiber* self);
  void* sp_ = nullptr;  // the stack pointer saved when the context was left
#endif
  void landed();  // on arrival in this context, after a switch
  void run();     // the first arrival in a fiber made with an entry

  void* mapping_ = nullptr;  // the stack with its guard page (nullptr: the thread's own stack)
  std::size_t mappingBytes_ = 0;
  const void* stackBottom_ = nullptr;  // the usable stack, for the sanitizer
  std::size_t stackBytes_ = 0;
  void (*entry_)(void*) = nullptr;
  void* arg_ = nullptr;
  void* fakeStack_ = nullptr;  // the sanitizer's stack of this context while it is left
  void* tsanFiber_ = nullptr;  // the thread sanitizer's state of this context
  struct ExceptionState {
    void* caught = nullptr;
    unsigned int uncaught = 0;
  } exceptions_;
};

}  // namespace rt
