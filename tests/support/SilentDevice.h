#pragma once
// An output device that can never be opened: enough for a window whose decks never load a file.
#include "audio/output/OutputDevice.h"

class SilentDevice : public audio::OutputDevice {
 public:
  audio::DeviceFormat start(audio::RenderTarget&) override { throw audio::DeviceError("no device in this test"); }
  void stop() noexcept override {}
  bool isAlive() const noexcept override { return false; }
};
