#pragma once
// Real-time scheduling for the thread that feeds the sound output, asked for the way desktop audio
// clients ask: first of RealtimeKit on the system bus, then, where RLIMIT_RTPRIO (or the process's
// privileges) allow it, by setting SCHED_FIFO directly. A thread at normal priority is starved by a
// busy machine and the output breaks; one at real-time priority is not.
#include <sys/types.h>

#include <functional>
#include <string>

namespace audio {

struct RealtimeGrant {
  bool granted = false;
  // For the operator's stderr line: what was granted ("RealtimeKit, SCHED_RR 10"), or why nothing
  // was and what to do about it.
  std::string description;
};

// Any thread but the one raised (the call may wait up to half a second for RealtimeKit): raises the
// thread `tid` of this process to real-time priority.
RealtimeGrant raiseToRealtime(pid_t tid);

// Any thread, returns at once: raiseToRealtime(tid) runs on a thread of the program's own that asks
// one request after another, and `told` is called there with what was granted. A start of the output
// that waits for the window is never held by a slow bus.
void raiseToRealtimeLater(pid_t tid, std::function<void(const RealtimeGrant&)> told);

// The calling thread's kernel id, for raiseToRealtime.
pid_t currentThreadId() noexcept;

}  // namespace audio
