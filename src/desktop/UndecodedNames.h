#pragma once
// Qt's file chooser leaves out every file whose name is not UTF-8 (it cannot spell it, so it skips
// it). This puts them in a list of their own under the chooser's, for the folder the chooser shows
// and its name filter, each with the bytes that cannot be shown marked; choosing one (double click,
// or Return) confirms exactly that name. The folder is read on a thread of its own, so that a share
// slow to answer holds up only the list. Window thread only.
#include <QString>

#include <functional>

class QFileDialog;

// `chosen` gets the full path of the file the operator chose from the list (its bytes kept, see
// FileNames); the list lives as long as the chooser. Returns what reads the chooser's folder again,
// for a kept chooser to call each time it is shown (empty when the chooser has no room for the list);
// it may be called only while the chooser lives.
std::function<void()> listUndecodedNames(QFileDialog& chooser, std::function<void(const QString& path)> chosen);
