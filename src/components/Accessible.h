#pragma once
// What a screen reader sees of our own component kinds, through Qt's accessibility interfaces: a speed
// button is a push button whose press action is its click, a gauge a progress bar from 0 to 100 %, and
// a bevelled panel whatever part its window gives it (a group, a status lamp, a cart label, or filler
// that is passed over).
#include <QObject>
#include <QString>

#include <deque>

class QWidget;
class TMMPanel;

enum class TPanelRole { Filler, Group, Lamp, CartLabel };

void setAccessibleRole(TMMPanel& panel, TPanelRole role);
TPanelRole accessibleRole(const TMMPanel& panel);

// Installs the interfaces' factory (also done by itself when the application object is made). Calling
// it again does nothing.
void installAccessibleFactory();

// What a window says to a screen reader by itself, without the operator moving: each message is
// spoken once, in its turn after what is being read, never cutting it off. Nothing of it is seen.
//
// Each message is an object of its own that appears under `window` as a notification: Orca speaks a
// notification the moment it shows, wherever the focus is, and queues it behind its other speech.
// The last few stay readable while a screen reader catches up.
class TSpokenStatus : public QObject {
  Q_OBJECT
 public:
  explicit TSpokenStatus(QWidget* window);
  void Say(const QString& message);

 private:
  std::deque<QObject*> messages_;  // oldest first; owned as children
};
