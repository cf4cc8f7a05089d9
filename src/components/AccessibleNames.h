#pragma once
// Every word the program says to a screen reader and shows nowhere on screen, in one place so that it
// can be translated (each goes through QCoreApplication::translate, context "Accessible").
#include <QString>

namespace accessible_names {

// A deck's panel, numbered 1 to 3.
QString deck(int deck);
// The chain box of `deck` (2 or 3): it starts the deck when the one above it ends.
QString chainBox(int deck);
// What a deck's lamp has just come to show, told with the deck: `caption` is the lamp's ("Play",
// "Stop", "Ready" or empty); `failed` when the play ended because it could not go on.
QString deckState(int deck, const QString& caption, bool failed);
// A deck that the one above it should have started, and that could not start.
QString chainFailed(int deck);
// A deck's progress gauge.
QString gauge(int deck);
// A status lamp that shows no caption.
QString blankLamp();
// A cart label that shows no file.
QString blankCart();
// The about window's picture and its notes.
QString programPicture();
QString notes();

}  // namespace accessible_names
