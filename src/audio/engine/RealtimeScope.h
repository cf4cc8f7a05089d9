#pragma once
// Marks the stretch of code that runs as the audio callback, so that a test can check that nothing
// in it allocates, locks or calls into the system.
namespace audio {

bool inRealtimeCallback() noexcept;

class RealtimeScope {
 public:
  RealtimeScope() noexcept;
  ~RealtimeScope();
  RealtimeScope(const RealtimeScope&) = delete;
  RealtimeScope& operator=(const RealtimeScope&) = delete;
};

}  // namespace audio
