#pragma once
// The ring settings shared by the bevelled panel and the bevelled frame, and the drawing of the rings.
#include <QColor>
#include <QRect>

class QPainter;
class QWidget;

enum class TBevelCut { bvNone, bvLowered, bvRaised };
enum class TBorderStyle { bsNone, bsSingle };

class TBevel {
 public:
  // The owner is repainted whenever a setting changes.
  explicit TBevel(QWidget* owner);

  TBevelCut BevelOuter() const { return outer_; }
  void setBevelOuter(TBevelCut v);
  TBevelCut BevelInner() const { return inner_; }
  void setBevelInner(TBevelCut v);
  int BevelOuterWidth() const { return outerWidth_; }
  void setBevelOuterWidth(int v);
  int BevelInnerWidth() const { return innerWidth_; }
  void setBevelInnerWidth(int v);
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void setBorderStyle(TBorderStyle v);
  int BorderWidth() const { return borderWidth_; }
  void setBorderWidth(int v);
  int BorderSpace() const { return borderSpace_; }
  void setBorderSpace(int v);

  QColor BorderColor() const { return borderColor_; }
  void setBorderColor(const QColor& c);
  QColor BorderSpaceColor() const { return borderSpaceColor_; }
  void setBorderSpaceColor(const QColor& c);
  QColor OuterLightColor() const { return outerLight_; }
  void setOuterLightColor(const QColor& c);
  QColor OuterShadowColor() const { return outerShadow_; }
  void setOuterShadowColor(const QColor& c);
  QColor InnerLightColor() const { return innerLight_; }
  void setInnerLightColor(const QColor& c);
  QColor InnerShadowColor() const { return innerShadow_; }
  void setInnerShadowColor(const QColor& c);

  // Draws the rings from the rectangle's edge inwards and returns the face that is left inside them.
  QRect paintRings(QPainter& painter, const QRect& rect) const;
  // The face inside the rings, without drawing.
  QRect faceRect(const QRect& rect) const;

 private:
  void changed();
  QWidget* owner_;
  TBevelCut outer_ = TBevelCut::bvRaised;
  TBevelCut inner_ = TBevelCut::bvNone;
  int outerWidth_ = 1;
  int innerWidth_ = 1;
  TBorderStyle borderStyle_ = TBorderStyle::bsNone;
  int borderWidth_ = 0;
  int borderSpace_ = 0;
  QColor borderColor_, borderSpaceColor_, outerLight_, outerShadow_, innerLight_, innerShadow_;
};
