#include "components/TMMPanel.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>

TMMPanel::TMMPanel(QWidget* parent) : QWidget(parent), bevel_(this) {
  setFocusPolicy(Qt::NoFocus);
  // The rings and the face cover every pixel: Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMMPanel::setColor(TColor c) {
  if (color_ == c) return;
  color_ = c;
  update();
}

void TMMPanel::setCaption(const QString& text) {
  if (caption_ == text) return;
  caption_ = text;
  update();
  // A screen reader reads a lamp or a cart label by its caption: tell it the moment it changes.
  QAccessibleEvent event(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
  emit CaptionChanged();
}

void TMMPanel::setFontColor(TColor c) {
  if (fontColor_ == c) return;
  fontColor_ = c;
  update();
}

void TMMPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect face = bevel_.paintRings(painter, rect());
  if (!face.isValid()) return;
  painter.fillRect(face, toQColor(color_));
  if (caption_.isEmpty()) return;
  // One line, centred both ways; a caption wider than the face overflows both sides evenly and the
  // clip cuts it at both ends.
  painter.setClipRect(face);
  painter.setFont(font());
  painter.setPen(toQColor(fontColor_));
  painter.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, caption_);
}

TMMBorder::TMMBorder(QWidget* parent) : QWidget(parent), bevel_(this) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (parent) {
    setGeometry(parent->rect());
    parent->installEventFilter(this);
  }
}

void TMMBorder::setColor(TColor c) {
  if (color_ == c) return;
  color_ = c;
  update();
}

void TMMBorder::setTransparent(bool on) {
  if (transparent_ == on) return;
  transparent_ = on;
  // A transparent face lets the parent's background show through, so Qt must draw that first.
  setAttribute(Qt::WA_OpaquePaintEvent, !on);
  update();
}

void TMMBorder::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect face = bevel_.paintRings(painter, rect());
  if (!transparent_ && face.isValid()) painter.fillRect(face, toQColor(color_));
}

bool TMMBorder::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}
