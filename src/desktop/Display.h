#pragma once
// The display the program shows on, chosen before Qt starts, and what happens when it goes away.
//
// Where an X server answers (a desktop's own, or XWayland in a Wayland session) the program runs through
// X11, where it can centre its windows, reopen the about window where it was left, and bring its window
// to the front for a later copy. Where only Wayland answers it runs there and says on stderr what a
// Wayland client cannot do. With no display at all it says so and ends with kNoDisplayExit. A platform
// named in QT_QPA_PLATFORM other than X11 or Wayland (offscreen, for instance) is left as it is, once it is
// known to be one this Qt has; a name it has not is told as such, with kNoDisplayExit.
#include <functional>

inline constexpr int kNoDisplayExit = 2;

// Call first thing in main(), before the QApplication: false when no display can be opened (the reason
// has been told on stderr), and the caller ends with kNoDisplayExit.
bool chooseDisplay();

// Call as soon as the QApplication exists: until then a fatal message from Qt, or the display going
// away, is told as the display that could not be opened; from then on Qt's messages are its own again,
// and a display that goes away ends the program with exit code 0.
void platformStarted();

// Call once the windows exist. If the display goes away under the running program (the session ends,
// the server is killed), Qt ends the process from inside its event loop; `closePlayers` runs on the
// window thread before that, and the process ends with exit code 0, as on any other way out.
void endCleanlyWhenDisplayGoes(std::function<void()> closePlayers);
