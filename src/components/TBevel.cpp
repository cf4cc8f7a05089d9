#include "components/TBevel.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>

#include "components/Graphics.h"

namespace {

// One ring along the rectangle's edge: the top row (all but its last pixel) and the left column (all
// but its bottom pixel) in the first colour, the right column and the bottom row in the second, so
// that the two darker sides own the far corners as on the classic desktop.
void ring(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  const int l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
  p.fillRect(QRect(QPoint(l, t), QPoint(rt - 1, t)), topLeft);
  p.fillRect(QRect(QPoint(l, t), QPoint(l, b - 1)), topLeft);
  p.fillRect(QRect(QPoint(rt, t), QPoint(rt, b)), bottomRight);
  p.fillRect(QRect(QPoint(l, b), QPoint(rt, b)), bottomRight);
}

// Draws `count` rings (when painting) and returns what lies inside them.
QRect rings(QPainter* p, QRect r, int count, const QColor& topLeft, const QColor& bottomRight) {
  for (int i = 0; i < count && r.isValid(); ++i) {
    if (p) ring(*p, r, topLeft, bottomRight);
    r.adjust(1, 1, -1, -1);
  }
  return r;
}

QRect bevelRings(QPainter* p, const QRect& r, TBevelCut cut, int width, const QColor& light,
                 const QColor& shadow) {
  switch (cut) {
    case TBevelCut::bvNone:
      return r;
    case TBevelCut::bvRaised:
      return rings(p, r, width, light, shadow);
    case TBevelCut::bvLowered:
      return rings(p, r, width, shadow, light);
  }
  return r;
}

}  // namespace

TBevel::TBevel(QWidget* owner)
    : owner_(owner),
      borderColor_(systemColor(SystemColor::clBtnFace)),
      borderSpaceColor_(Qt::black),
      outerLight_(systemColor(SystemColor::clBtnHighlight)),
      outerShadow_(systemColor(SystemColor::clBtnShadow)),
      innerLight_(systemColor(SystemColor::clBtnHighlight)),
      innerShadow_(systemColor(SystemColor::clBtnShadow)) {}

void TBevel::changed() {
  if (owner_) owner_->update();
}

namespace {
template <typename T>
bool assign(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}
}  // namespace

void TBevel::setBevelOuter(TBevelCut v) { if (assign(outer_, v)) changed(); }
void TBevel::setBevelInner(TBevelCut v) { if (assign(inner_, v)) changed(); }
void TBevel::setBevelOuterWidth(int v) { if (assign(outerWidth_, std::max(1, v))) changed(); }
void TBevel::setBevelInnerWidth(int v) { if (assign(innerWidth_, std::max(1, v))) changed(); }
void TBevel::setBorderStyle(TBorderStyle v) { if (assign(borderStyle_, v)) changed(); }
void TBevel::setBorderWidth(int v) { if (assign(borderWidth_, std::max(0, v))) changed(); }
void TBevel::setBorderSpace(int v) { if (assign(borderSpace_, std::max(0, v))) changed(); }
void TBevel::setBorderColor(const QColor& c) { if (assign(borderColor_, c)) changed(); }
void TBevel::setBorderSpaceColor(const QColor& c) { if (assign(borderSpaceColor_, c)) changed(); }
void TBevel::setOuterLightColor(const QColor& c) { if (assign(outerLight_, c)) changed(); }
void TBevel::setOuterShadowColor(const QColor& c) { if (assign(outerShadow_, c)) changed(); }
void TBevel::setInnerLightColor(const QColor& c) { if (assign(innerLight_, c)) changed(); }
void TBevel::setInnerShadowColor(const QColor& c) { if (assign(innerShadow_, c)) changed(); }

// From the edge inwards: the single border line, the outer bevel, the border, the inner bevel and the
// border space; the face is what remains.
static QRect walkRings(const TBevel& b, QPainter* p, QRect r) {
  if (b.BorderStyle() == TBorderStyle::bsSingle) {
    const QColor frame = systemColor(SystemColor::clWindowFrame);
    r = rings(p, r, 1, frame, frame);
  }
  r = bevelRings(p, r, b.BevelOuter(), b.BevelOuterWidth(), b.OuterLightColor(), b.OuterShadowColor());
  r = rings(p, r, b.BorderWidth(), b.BorderColor(), b.BorderColor());
  r = bevelRings(p, r, b.BevelInner(), b.BevelInnerWidth(), b.InnerLightColor(), b.InnerShadowColor());
  r = rings(p, r, b.BorderSpace(), b.BorderSpaceColor(), b.BorderSpaceColor());
  return r;
}

QRect TBevel::paintRings(QPainter& painter, const QRect& rect) const {
  return walkRings(*this, &painter, rect);
}

QRect TBevel::faceRect(const QRect& rect) const {
  return walkRings(*this, nullptr, rect);
}
