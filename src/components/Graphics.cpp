#include "components/Graphics.h"

#include <QGuiApplication>

// The desktop's colour scheme is the application palette. The roles are chosen so that the classic
// three-dimensional look keeps its order of brightness: highlight above face above shadow above frame.
//   clBtnFace      Button      the face of buttons and panels
//   clBtnHighlight Light       the lit edge of a bevel
//   clBtnShadow    Dark        the shaded edge of a bevel (Mid is too close to the face in most schemes)
//   clWindow       Base        the ground of text boxes
//   clWindowText   WindowText  ordinary text
//   clWindowFrame  Shadow      the single border line, the darkest colour of the scheme
QColor systemColor(SystemColor which) {
  const QPalette palette = QGuiApplication::palette();
  switch (which) {
    case SystemColor::clBtnFace:
      return palette.color(QPalette::Active, QPalette::Button);
    case SystemColor::clBtnHighlight:
      return palette.color(QPalette::Active, QPalette::Light);
    case SystemColor::clBtnShadow:
      return palette.color(QPalette::Active, QPalette::Dark);
    case SystemColor::clWindow:
      return palette.color(QPalette::Active, QPalette::Base);
    case SystemColor::clWindowText:
      return palette.color(QPalette::Active, QPalette::WindowText);
    case SystemColor::clWindowFrame:
      return palette.color(QPalette::Active, QPalette::Shadow);
  }
  return Qt::black;
}
