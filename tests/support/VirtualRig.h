#pragma once
// The engine on a virtual output device whose clock the test advances, with the device's controls
// kept after the engine took the device.
#include <memory>

#include "audio/engine/Engine.h"
#include "audio/output/VirtualOutputDevice.h"

namespace fixtures {

struct VirtualRig {
  explicit VirtualRig(int rate = 48000) {
    auto output = std::make_unique<audio::VirtualOutputDevice>(rate);
    control = std::make_unique<audio::VirtualOutputDevice::Control>(output->control());
    engine = std::make_unique<audio::Engine>(std::move(output));
  }
  audio::VirtualOutputDevice::Control& device() { return *control; }
  std::unique_ptr<audio::VirtualOutputDevice::Control> control;
  std::unique_ptr<audio::Engine> engine;
};

}  // namespace fixtures
