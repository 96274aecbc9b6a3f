// Catching SIGSEGV and SIGBUS inside guarded runs with sigsetjmp.
#include "platform/process/memory_fault_guard.h"

#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>

namespace rurizuvod {
namespace {

// The innermost guarded run of this thread (null: none).
thread_local sigjmp_buf* tActiveRun = nullptr;

struct sigaction gPreviousSegv;
struct sigaction gPreviousBus;

void OnMemoryFault(int signal, siginfo_t*, void*) {
  if (sigjmp_buf* run = tActiveRun) siglongjmp(*run, 1);
  // Not ours: the handler from before takes over, and the faulting
  // instruction runs again and meets it.
  ::sigaction(signal, signal == SIGBUS ? &gPreviousBus : &gPreviousSegv, nullptr);
}

void InstallHandlers() {
  struct sigaction action {};
  action.sa_sigaction = OnMemoryFault;
  // SA_NODEFER: the signal stays unblocked after the jump out of the
  // handler, so a second fault is caught too (no mask is restored).
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGSEGV, &action, &gPreviousSegv);
  ::sigaction(SIGBUS, &action, &gPreviousBus);
}

}  // namespace

int CatchMemoryFaults(int (*call)(void* context), void* context, int faultCode) {
  static std::once_flag installed;
  std::call_once(installed, InstallHandlers);
  sigjmp_buf run;
  sigjmp_buf* const outer = tActiveRun;
  if (sigsetjmp(run, 0) != 0) {
    tActiveRun = outer;
    return faultCode;
  }
  tActiveRun = &run;
  const int rc = call(context);
  tActiveRun = outer;
  return rc;
}

void LeaveGuardedRun() {
  if (sigjmp_buf* run = tActiveRun) siglongjmp(*run, 1);
}

void TouchEveryPage(const void* data, std::size_t size) {
  if (data == nullptr || size == 0) return;
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const volatile unsigned char* bytes = static_cast<const volatile unsigned char*>(data);
  for (std::size_t at = 0; at < size; at += page) (void)bytes[at];
  (void)bytes[size - 1];
}

}  // namespace rurizuvod
