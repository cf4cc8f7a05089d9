#pragma once
// SIGTERM (the session ending, a service manager), SIGINT (Ctrl+C in a terminal) and SIGHUP (the
// terminal going away) close the main window the ordinary way, as its close box would, so the teardown
// runs and the process ends with exit code 0.
class QWidget;

// Call first thing in main(), before anything that can take time: from then on the signals no longer end
// the process at once but are held until the main window can be closed, so that one that comes while
// the program is still starting (the display slow to answer, the sound server being asked) ends it
// with exit code 0 as soon as its event loop runs.
void holdQuitSignals();

// Call once the main window exists. The signals are answered on the window thread, through its event
// loop, those held since start-up included; once the main window is destroyed they end the process
// again as they would without this.
void installQuitSignals(QWidget* mainWindow);
