#pragma once
// The progress gauge: a horizontal bar with the whole percentage written across it. It redraws at once,
// composed off-screen, and only when the whole percentage changes.
#include <QWidget>

#include <cstdint>

#include "components/Graphics.h"

class TGauge : public QWidget {
  Q_OBJECT
 public:
  explicit TGauge(QWidget* parent = nullptr);

  std::int32_t MinValue() const { return min_; }
  std::int32_t MaxValue() const { return max_; }
  // Refuses a maximum below the minimum with EInvalidOperation; lowers the progress to a new maximum
  // below it; always redraws when the maximum changes.
  void setMaxValue(std::int32_t v);
  std::int32_t Progress() const { return progress_; }
  // Clamps into the range; redraws only when the whole percentage changes.
  void setProgress(std::int32_t v);
  // The whole percentage, truncated, computed without 32-bit overflow; 0 for an empty range.
  int PercentDone() const;
  // The percentage as written across the gauge, e.g. "37%".
  QString Text() const;

  TColor ForeColor() const { return fore_; }
  void setForeColor(TColor c);
  TColor BackColor() const { return back_; }
  void setBackColor(TColor c);
  bool ShowText() const { return showText_; }
  void setShowText(bool on);

  // How many times the gauge has drawn itself (for measuring the redraw rule).
  int RedrawCount() const { return redraws_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void redrawNow();
  void announceValue();
  std::int32_t min_ = 0;
  std::int32_t max_ = 100;
  std::int32_t progress_ = 0;
  TColor fore_ = clBlack;
  TColor back_ = clWhite;
  bool showText_ = true;
  int redraws_ = 0;
};
