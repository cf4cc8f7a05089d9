#pragma once
// SIGTERM (the session ending, a service manager), SIGINT (Ctrl+C in a terminal) and SIGHUP (the
// terminal going away) close the main window the ordinary way, as its close box would, so the teardown
// runs and the process ends with exit code 0.
class QWidget;

// Call once the main window exists. The signals are answered on the window thread, through its event
// loop; once the main window is destroyed they end the process again as they would without this.
void installQuitSignals(QWidget* mainWindow);
