// The gate a device renders into passes every call of a render target on to the engine, with its
// argument and its answer, until the run is cut off; after the cut none reaches the engine, and the
// device is answered as by a target that has gone: silence, nothing to take, nothing to render again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "audio/engine/RenderGate.h"

namespace {

// Notes every call that reaches it, and answers each in a way of its own, unlike a gate that is cut.
class NotingTarget : public audio::RenderTarget {
 public:
  void prepare(const audio::DeviceFormat& format) noexcept override {
    calls.push_back("prepare " + std::to_string(format.sampleRate));
  }
  void render(float* out, int frames) noexcept override {
    calls.push_back("render " + std::to_string(frames));
    std::fill_n(out, frames * 2, 0.5f);
  }
  void waitForReaders() noexcept override { calls.push_back("waitForReaders"); }
  void rendered() noexcept override { calls.push_back("rendered"); }
  bool silentFromNow() const noexcept override {
    calls.push_back("silentFromNow");
    return false;
  }
  bool takeCommandsWhileSilent() noexcept override {
    calls.push_back("takeCommandsWhileSilent");
    return false;
  }
  int renderAgain(int maxFrames) noexcept override {
    calls.push_back("renderAgain " + std::to_string(maxFrames));
    return maxFrames - 1;
  }

  mutable std::vector<std::string> calls;
};

// One row for each call of a render target: made on the gate, it tells what the device got back.
struct Call {
  const char* what;
  std::function<std::string(audio::RenderTarget&)> make;
  std::string reachesTargetAs;
  std::string answerBeforeCut;
  std::string answerAfterCut;
};

std::string samples(const std::array<float, 4>& out) {
  std::string text;
  for (float v : out) text += std::to_string(v).substr(0, 3) + " ";
  return text;
}

const std::vector<Call>& everyCall() {
  static const std::vector<Call> calls = {
      {"prepare", [](audio::RenderTarget& t) { t.prepare({44100}); return std::string(); }, "prepare 44100", "", ""},
      {"render",
       [](audio::RenderTarget& t) {
         std::array<float, 4> out{9, 9, 9, 9};
         t.render(out.data(), 2);
         return samples(out);
       },
       "render 2", "0.5 0.5 0.5 0.5 ", "0.0 0.0 0.0 0.0 "},
      {"waitForReaders", [](audio::RenderTarget& t) { t.waitForReaders(); return std::string(); }, "waitForReaders", "", ""},
      {"rendered", [](audio::RenderTarget& t) { t.rendered(); return std::string(); }, "rendered", "", ""},
      {"silentFromNow", [](audio::RenderTarget& t) { return std::to_string(t.silentFromNow()); }, "silentFromNow", "0", "1"},
      {"takeCommandsWhileSilent", [](audio::RenderTarget& t) { return std::to_string(t.takeCommandsWhileSilent()); },
       "takeCommandsWhileSilent", "0", "1"},
      {"renderAgain", [](audio::RenderTarget& t) { return std::to_string(t.renderAgain(64)); }, "renderAgain 64", "63", "0"},
  };
  return calls;
}

TEST(RenderGate, PassesEveryCallOnUntilItIsCutAndNoneAfter) {
  for (const Call& call : everyCall()) {
    SCOPED_TRACE(call.what);
    NotingTarget engine;
    audio::RenderGate gate(engine);
    EXPECT_EQ(call.make(gate), call.answerBeforeCut) << "the target's answer was not passed back";
    EXPECT_EQ(engine.calls, std::vector<std::string>{call.reachesTargetAs}) << "the call was not passed on";

    gate.cut();
    EXPECT_TRUE(gate.isCut());
    EXPECT_EQ(call.make(gate), call.answerAfterCut) << "a cut gate answered as a live target";
    EXPECT_EQ(engine.calls.size(), 1u) << "the call reached the target after the cut";
  }
}

}  // namespace
