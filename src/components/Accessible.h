#pragma once
// What a screen reader sees of our own component kinds, through Qt's accessibility interfaces: a speed
// button is a push button whose press action is its click, a gauge a progress bar from 0 to 100 %, and
// a bevelled panel whatever part its window gives it (a group, a status lamp, a cart label, or filler
// that is passed over).
class TMMPanel;

enum class TPanelRole { Filler, Group, Lamp, CartLabel };

void setAccessibleRole(TMMPanel& panel, TPanelRole role);
TPanelRole accessibleRole(const TMMPanel& panel);

// Installs the interfaces' factory (also done by itself when the application object is made). Calling
// it again does nothing.
void installAccessibleFactory();
