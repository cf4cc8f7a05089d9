#pragma once
// The CPU time a thread has used, for the benchmarks' figures.
#include <pthread.h>

#include <ctime>
#include <thread>

namespace audio {

inline double threadCpuSeconds(std::thread& thread) noexcept {
  clockid_t clock{};
  timespec ts{};
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace audio
