#include "components/TMMSpeedButton.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QToolTip>

#include "components/TApplication.h"

namespace {

// The glyph as drawn: every pixel of the bottom-left pixel's colour made transparent.
QImage transparentGlyph(const QImage& glyph) {
  if (glyph.isNull()) return {};
  QImage argb = glyph.convertToFormat(QImage::Format_ARGB32);
  const QRgb clear = argb.pixel(0, argb.height() - 1);
  for (int y = 0; y < argb.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
    for (int x = 0; x < argb.width(); ++x)
      if (line[x] == clear) line[x] = qRgba(0, 0, 0, 0);
  }
  return argb;
}

void hline(QPainter& p, int x0, int x1, int y, const QColor& c) {
  if (x1 >= x0) p.fillRect(x0, y, x1 - x0 + 1, 1, c);
}
void vline(QPainter& p, int x, int y0, int y1, const QColor& c) {
  if (y1 >= y0) p.fillRect(x, y0, 1, y1 - y0 + 1, c);
}

}  // namespace

TMMSpeedButton::TMMSpeedButton(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMMSpeedButton::setCaption(const QString& text) {
  if (caption_ == text) return;
  caption_ = text;
  update();
}

void TMMSpeedButton::setGlyph(const QImage& glyph) {
  glyph_ = glyph;
  drawnGlyph_ = transparentGlyph(glyph);
  update();
}

void TMMSpeedButton::setBevel(TButtonBevel b) {
  if (bevel_ == b) return;
  bevel_ = b;
  update();
}

void TMMSpeedButton::setBevelColor(TColor c) {
  if (bevelColor_ == c) return;
  bevelColor_ = c;
  update();
}

void TMMSpeedButton::setFontColor(TColor c) {
  if (fontColor_ == c) return;
  fontColor_ = c;
  update();
}

void TMMSpeedButton::setSpacing(int s) {
  if (spacing_ == s) return;
  spacing_ = s;
  update();
}

void TMMSpeedButton::setMargin(int m) {
  if (margin_ == m) return;
  margin_ = m;
  update();
}

void TMMSpeedButton::setHint(const QString& hint) { hint_ = hint; }

void TMMSpeedButton::setShowHint(bool on) { showHint_ = on; }

// The face with its edges, then the glyph and caption, shifted one pixel right and down while pressed.
void TMMSpeedButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width(), h = height();
  const QColor face = systemColor(SystemColor::clBtnFace);
  const QColor light = systemColor(SystemColor::clBtnHighlight);
  const QColor shadow = systemColor(SystemColor::clBtnShadow);
  const QColor dark = toQColor(bevelColor_);
  p.fillRect(rect(), face);
  const bool pressed = IsPressed();
  if (pressed) {
    // Sunken: the dark outline and the shadow inside it on the top and left, the light line on the
    // bottom and right.
    hline(p, 0, w - 2, 0, dark);
    vline(p, 0, 0, h - 2, dark);
    hline(p, 1, w - 3, 1, shadow);
    vline(p, 1, 1, h - 3, shadow);
    vline(p, w - 1, 0, h - 1, light);
    hline(p, 0, w - 1, h - 1, light);
  } else if (bevel_ == TButtonBevel::bsLowered) {
    // Engraved: a dark outline one pixel in from the right and bottom, a light line inside its top
    // and left sides and along the button's own right and bottom edges.
    hline(p, 0, w - 2, 0, dark);
    hline(p, 0, w - 2, h - 2, dark);
    vline(p, 0, 0, h - 2, dark);
    vline(p, w - 2, 0, h - 2, dark);
    hline(p, 1, w - 3, 1, light);
    vline(p, 1, 1, h - 3, light);
    vline(p, w - 1, 0, h - 1, light);
    hline(p, 0, w - 1, h - 1, light);
  } else {
    // Raised: light on the top and left, the shadow inside the dark outline on the bottom and right.
    hline(p, 0, w - 2, 0, light);
    vline(p, 0, 0, h - 2, light);
    vline(p, w - 1, 0, h - 1, dark);
    hline(p, 0, w - 1, h - 1, dark);
    vline(p, w - 2, 1, h - 2, shadow);
    hline(p, 1, w - 2, h - 2, shadow);
  }

  const QFontMetrics metrics(font());
  const bool hasGlyph = !drawnGlyph_.isNull();
  const bool hasText = !caption_.isEmpty();
  const int glyphWidth = hasGlyph ? drawnGlyph_.width() : 0;
  const int textWidth = hasText ? metrics.horizontalAdvance(caption_) : 0;
  const int gap = hasGlyph && hasText ? spacing_ : 0;
  const int total = glyphWidth + gap + textWidth;
  int left = margin_ < 0 ? (w - total) / 2 : margin_;
  const int shift = pressed ? 1 : 0;
  left += shift;
  if (hasGlyph) p.drawImage(left, (h - drawnGlyph_.height()) / 2 + shift, drawnGlyph_);
  if (hasText) {
    p.setFont(font());
    p.setPen(toQColor(fontColor_));
    const QRect textBox(left + glyphWidth + gap, (h - metrics.height()) / 2 + shift, textWidth, metrics.height());
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption_);
  }
}

void TMMSpeedButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  down_ = true;
  over_ = true;
  update();
}

void TMMSpeedButton::mouseMoveEvent(QMouseEvent* event) {
  if (!down_) return;
  const bool over = rect().contains(event->position().toPoint());
  if (over == over_) return;
  over_ = over;
  update();
}

void TMMSpeedButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !down_) return;
  const bool click = rect().contains(event->position().toPoint());
  down_ = false;
  over_ = false;
  update();
  if (click) Click();
}

QKeySequence TMMSpeedButton::ShortCut() const { return shortCut_ ? shortCut_->key() : QKeySequence(); }

void TMMSpeedButton::setShortCut(const QKeySequence& key) {
  if (!shortCut_) {
    shortCut_ = new QShortcut(this);
    shortCut_->setContext(Qt::WindowShortcut);
    // A held key must not fire again and again: a second Play replaces the request of the first.
    shortCut_->setAutoRepeat(false);
    connect(shortCut_, &QShortcut::activated, this, [this] {
      // Qt already keeps a window's keys from it while a modal window is active; this holds also
      // when the window manager hands the focus back to the blocked window.
      if (QApplication::activeModalWidget()) return;
      Click();
    });
  }
  shortCut_->setKey(key);
}

void TMMSpeedButton::Click() {
  if (OnClick) Guarded([this] { OnClick(this); });
}

bool TMMSpeedButton::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    if (showHint_ && !hint_.isEmpty())
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), hint_, this);
    else
      QToolTip::hideText();
    return true;
  }
  return QWidget::event(event);
}
