#include "components/TTimer.h"

#include "components/Exceptions.h"
#include "components/TApplication.h"

TTimer::TTimer(QObject* parent) : QObject(parent) {
  // Precise, so that a period is one Interval and not up to 5 % more or less.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (OnTimer) Guarded([this] { OnTimer(this); });
  });
  // Created enabled. The underlying timer ticks only from the event loop, so a window that switches
  // the timer off while it is being built never sees a tick.
  update();
}

void TTimer::setInterval(int ms) {
  if (ms == interval_) return;
  interval_ = ms;
  update();
}

// Only a change of state touches the underlying timer: enabling an enabled timer keeps its period
// running, enabling a disabled one starts a fresh period.
void TTimer::setEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  update();
}

// Restarts the underlying timer from the settings: a fresh period whenever it runs.
void TTimer::update() {
  timer_.stop();
  if (!enabled_ || interval_ <= 0) return;
  timer_.start(interval_);
  if (!timer_.isActive()) throw EOutOfResources(QStringLiteral("Not enough timers available"));
}
