#pragma once
// The timer: ticks every Interval milliseconds on the window thread while enabled. Enabling an enabled
// timer does not restart its period; enabling a disabled one starts a fresh period.
#include <QObject>
#include <QTimer>

#include <functional>

class TTimer : public QObject {
  Q_OBJECT
 public:
  explicit TTimer(QObject* parent = nullptr);

  int Interval() const { return interval_; }
  void setInterval(int ms);
  bool Enabled() const { return enabled_; }
  void setEnabled(bool on);

  // The tick handler; it runs inside the application's guard.
  std::function<void(QObject* sender)> OnTimer;

 private:
  void update();
  QTimer timer_;
  int interval_ = 1000;
  bool enabled_ = true;
};
