#include "components/TGauge.h"

#include <QAccessible>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <limits>

#include "components/Exceptions.h"

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  // Every paint covers the whole gauge from one off-screen picture.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

int TGauge::PercentDone() const {
  const std::int64_t range = std::int64_t{max_} - min_;
  if (range <= 0) return 0;
  return static_cast<int>((std::int64_t{progress_} - min_) * 100 / range);
}

void TGauge::setMaxValue(std::int32_t v) {
  if (v == max_) return;
  if (v < min_)
    throw EInvalidOperation(QString::asprintf("Value must be between %lld and %d",
                                              static_cast<long long>(std::int64_t{min_} + 1),
                                              std::numeric_limits<std::int32_t>::max()));
  max_ = v;
  if (progress_ > max_) progress_ = max_;
  redrawNow();
  announceValue();
}

void TGauge::setProgress(std::int32_t v) {
  const int before = PercentDone();
  if (v < min_) v = min_;
  if (v > max_) v = max_;
  if (v == progress_) return;
  progress_ = v;
  if (PercentDone() != before) {
    redrawNow();
    announceValue();
  }
}

QString TGauge::Text() const { return QString::asprintf("%d%%", PercentDone()); }

void TGauge::setForeColor(TColor c) {
  if (fore_ == c) return;
  fore_ = c;
  update();
}

void TGauge::setBackColor(TColor c) {
  if (back_ == c) return;
  back_ = c;
  update();
}

void TGauge::setShowText(bool on) {
  if (showText_ == on) return;
  showText_ = on;
  update();
}

// Drawn before the assignment returns, so the picture never lags the value it shows.
void TGauge::redrawNow() {
  repaint();
}

// A screen reader hears the new percentage when the picture shows it, never more than once a percent.
void TGauge::announceValue() {
  QAccessibleValueChangeEvent event(this, PercentDone());
  QAccessible::updateAccessibility(&event);
}

void TGauge::paintEvent(QPaintEvent*) {
  ++redraws_;
  const int w = width(), h = height();
  if (w <= 0 || h <= 0) return;
  QPixmap picture(size() * devicePixelRatio());
  picture.setDevicePixelRatio(devicePixelRatio());
  {
    QPainter p(&picture);
    p.fillRect(rect(), Qt::black);  // the single border line
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    if (inner.isValid()) {
      p.fillRect(inner, toQColor(back_));
      const int percent = PercentDone();
      // The bar reaches up to, not including, this column counted from the gauge's own left edge.
      const int barEnd = static_cast<int>(std::int64_t{w - 1} * percent / 100);
      const QRect bar(QPoint(inner.left(), inner.top()), QPoint(barEnd - 1, inner.bottom()));
      const QRect barPart = bar.intersected(inner);
      if (barPart.isValid()) p.fillRect(barPart, toQColor(fore_));
      if (showText_) {
        const QString text = Text();
        p.setFont(font());
        const QRect rest(QPoint(std::max(barEnd, inner.left()), inner.top()), inner.bottomRight());
        // White over the back colour, the fore colour's inverse over the bar: the digit that straddles
        // the bar's end changes colour there.
        if (rest.isValid()) {
          p.setClipRect(rest);
          p.setPen(Qt::white);
          p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text);
        }
        if (barPart.isValid()) {
          p.setClipRect(barPart);
          p.setPen(toQColor(~fore_ & 0xFFFFFFu));
          p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text);
        }
      }
    }
  }
  QPainter screen(this);
  screen.drawPixmap(0, 0, picture);
}
