#pragma once
// A bevelled panel: a windowed container that draws its rings, its face and a centred one-line caption.
#include <QWidget>

#include "components/Graphics.h"
#include "components/TBevel.h"

class TMMPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TMMPanel(QWidget* parent = nullptr);

  TColor Color() const { return color_; }
  void setColor(TColor c);
  const QString& Caption() const { return caption_; }
  void setCaption(const QString& text);
  // The caption's colour (the font's colour).
  TColor FontColor() const { return fontColor_; }
  void setFontColor(TColor c);
  TBevel& Bevel() { return bevel_; }
  const TBevel& Bevel() const { return bevel_; }

 signals:
  // The caption has just changed (after the panel has been told to redraw).
  void CaptionChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TColor color_ = clSilver;
  TColor fontColor_ = clBlack;
  QString caption_;
  TBevel bevel_;
};

// The bevelled frame: the same rings and face in a control that follows its parent's client area.
class TMMBorder : public QWidget {
  Q_OBJECT
 public:
  explicit TMMBorder(QWidget* parent = nullptr);

  TColor Color() const { return color_; }
  void setColor(TColor c);
  bool Transparent() const { return transparent_; }
  void setTransparent(bool on);
  TBevel& Bevel() { return bevel_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;  // follows the parent's size

 private:
  TColor color_ = clSilver;
  bool transparent_ = false;
  TBevel bevel_;
};
