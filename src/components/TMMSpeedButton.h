#pragma once
// A speed button: a push button that never takes focus, draws an engraved (lowered) or raised face
// with its glyph left of its caption, and clicks on a left-button release over itself.
#include <QImage>
#include <QKeySequence>
#include <QWidget>

#include <functional>

#include "components/Graphics.h"

enum class TButtonBevel { bsLowered, bsRaised };

class QShortcut;

class TMMSpeedButton : public QWidget {
  Q_OBJECT
 public:
  explicit TMMSpeedButton(QWidget* parent = nullptr);

  const QString& Caption() const { return caption_; }
  void setCaption(const QString& text);
  // The colour of the glyph's bottom-left pixel is transparent.
  const QImage& Glyph() const { return glyph_; }
  void setGlyph(const QImage& glyph);
  TButtonBevel Bevel() const { return bevel_; }
  void setBevel(TButtonBevel b);
  TColor BevelColor() const { return bevelColor_; }
  void setBevelColor(TColor c);
  // The caption's colour (the font's colour).
  TColor FontColor() const { return fontColor_; }
  void setFontColor(TColor c);
  int Spacing() const { return spacing_; }
  void setSpacing(int s);
  // -1: the pair of glyph and caption is centred.
  int Margin() const { return margin_; }
  void setMargin(int m);
  const QString& Hint() const { return hint_; }
  void setHint(const QString& hint);  // shown only when ShowHint is on
  bool ShowHint() const { return showHint_; }
  void setShowHint(bool on);
  bool IsPressed() const { return down_ && over_; }
  // The key that clicks the button from anywhere in its window, as a left-button release over it
  // does, and only while that window is the active one and no modal window is open: a key, like the
  // mouse, never reaches past a modal box. Held down, it clicks once. Empty: no key.
  QKeySequence ShortCut() const;
  void setShortCut(const QKeySequence& key);

  // The click handler; it runs inside the application's guard.
  std::function<void(QObject* sender)> OnClick;
  // Raises the click, as a left-button release over the button does.
  void Click();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;  // tool tips only when ShowHint is on

 private:
  QString caption_;
  QImage glyph_;
  QImage drawnGlyph_;  // the glyph with its transparent colour cleared
  TButtonBevel bevel_ = TButtonBevel::bsRaised;
  TColor bevelColor_ = clBlack;
  TColor fontColor_ = clBlack;
  int spacing_ = 4;
  int margin_ = -1;
  bool showHint_ = false;
  QString hint_;
  bool down_ = false;
  bool over_ = false;
  QShortcut* shortCut_ = nullptr;
};
