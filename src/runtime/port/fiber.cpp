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
#if defined(__SANITIZE_THREAD__)
#define NAVSIM_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NAVSIM_TSAN 1
#endif
#endif
#ifdef NAVSIM_TSAN
#include <sanitizer/tsan_interface.h>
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

#ifndef NAVSIM_FIBER_UCONTEXT
// The switch: pushes the callee-saved registers and the control words of SSE (MXCSR) and of the
// x87 unit, stores the stack pointer in *save, takes up `next` and pops the same from there.
// Everything else a call may clobber anyway. A new stack is laid out as if it had been left here,
// with the return address of fiberTrampoline, which calls r13(r12).
extern "C" void navsimFiberSwitch(void** save, void* next);
extern "C" void navsimFiberTrampoline();
asm(R"(
  .pushsection .text
  .globl navsimFiberSwitch
  .hidden navsimFiberSwitch
  .type navsimFiberSwitch, @function
  .p2align 4
navsimFiberSwitch:
  .cfi_startproc
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  subq $16, %rsp
  stmxcsr 8(%rsp)
  fnstcw (%rsp)
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  fldcw (%rsp)
  ldmxcsr 8(%rsp)
  addq $16, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .cfi_endproc
  .size navsimFiberSwitch, .-navsimFiberSwitch

  .globl navsimFiberTrampoline
  .hidden navsimFiberTrampoline
  .type navsimFiberTrampoline, @function
  .p2align 4
navsimFiberTrampoline:
  .cfi_startproc
  .cfi_undefined rip
  movq %r12, %rdi
  callq *%r13
  ud2
  .cfi_endproc
  .size navsimFiberTrampoline, .-navsimFiberTrampoline
  .popsection
)");

// The saved frame of a context left in navsimFiberSwitch, from its stack pointer upwards.
struct SwitchFrame {
  uint16_t x87Control;
  uint8_t pad0[6];
  uint32_t mxcsr;
  uint8_t pad1[4];
  void* r15;
  void* r14;
  void* r13;
  void* r12;
  void* rbx;
  void* rbp;
  void (*ret)();
};
static_assert(sizeof(SwitchFrame) == 72);
#endif

#if defined(NAVSIM_ASAN) && defined(NAVSIM_FIBER_UCONTEXT)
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
#ifdef NAVSIM_TSAN
  tsanFiber_ = __tsan_get_current_fiber();
#endif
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
#ifdef NAVSIM_TSAN
  // The thread sanitizer keeps a history of its own per fiber; a switch to it orders what ran
  // before the switch before what runs after it, as on the one thread they share.
  tsanFiber_ = __tsan_create_fiber(0);
#endif
#ifndef NAVSIM_FIBER_UCONTEXT
  // The first switch here pops a frame that returns into the trampoline with this fiber in r12;
  // the trampoline's call then finds the stack aligned as a call expects (16 bytes).
  const auto top = reinterpret_cast<std::uintptr_t>(stackBottom_) + stackBytes_;
  auto* frame = reinterpret_cast<SwitchFrame*>(top - 16 - sizeof(SwitchFrame));
  *frame = SwitchFrame{};
  uint16_t x87 = 0;
  asm volatile("fnstcw %0" : "=m"(x87));
  frame->x87Control = x87;
  frame->mxcsr = __builtin_ia32_stmxcsr();
  frame->r12 = this;
  frame->r13 = reinterpret_cast<void*>(&Fiber::start);
  frame->ret = &navsimFiberTrampoline;
  sp_ = frame;
#else
  getcontext(&context_);
  context_.uc_stack.ss_sp = const_cast<void*>(stackBottom_);
  context_.uc_stack.ss_size = stackBytes_;
  context_.uc_link = nullptr;
  // makecontext passes int-sized arguments only: the address goes in two halves (the upper one
  // is 0 where addresses have 32 bits).
  const auto self = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
  makecontext(&context_, reinterpret_cast<void (*)()>(&Fiber::start), 2, static_cast<unsigned>(self >> 32),
              static_cast<unsigned>(self & 0xFFFFFFFFu));
#endif
}

Fiber::~Fiber() {
  if (!mapping_) return;
#ifdef NAVSIM_ASAN
  // Frames the fiber left behind must not mark memory that the host hands out again.
  __asan_unpoison_memory_region(stackBottom_, stackBytes_);
#endif
#ifdef NAVSIM_TSAN
  __tsan_destroy_fiber(tsanFiber_);
#endif
  munmap(mapping_, mappingBytes_);
}

#ifdef NAVSIM_FIBER_UCONTEXT
void Fiber::start(unsigned hi, unsigned lo) {
  reinterpret_cast<Fiber*>(static_cast<std::uintptr_t>((static_cast<std::uint64_t>(hi) << 32) | lo))->run();
}
#else
void Fiber::start(Fiber* self) { self->run(); }
#endif

void Fiber::run() {
  landed();
  entry_(arg_);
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
#endif
#ifdef NAVSIM_TSAN
  __tsan_switch_to_fiber(to.tsanFiber_, 0);
#endif
#ifdef NAVSIM_FIBER_UCONTEXT
#ifdef NAVSIM_ASAN
  librarySwapContext()(&from.context_, &to.context_);
#else
  swapcontext(&from.context_, &to.context_);
#endif
#else
  navsimFiberSwitch(&from.sp_, to.sp_);
#endif
  from.landed();
}

void Fiber::exitTo(Fiber& to) {
#ifdef NAVSIM_ASAN
  // No place to come back to: the sanitizer frees what it kept for this stack.
  __sanitizer_start_switch_fiber(nullptr, to.stackBottom_, to.stackBytes_);
#endif
#ifdef NAVSIM_TSAN
  __tsan_switch_to_fiber(to.tsanFiber_, 0);
#endif
#ifdef NAVSIM_FIBER_UCONTEXT
  setcontext(&to.context_);
#else
  void* abandoned = nullptr;
  navsimFiberSwitch(&abandoned, to.sp_);
#endif
  std::abort();
}

}  // namespace rt
