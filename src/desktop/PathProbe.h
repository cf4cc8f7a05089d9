#pragma once
// Looks at paths before the window thread touches them, so that a disk or file server that stopped
// answering holds a thread of its own and not the window. Each path is looked at on a thread of its
// own, at most one at a time per file system: a share that does not answer holds one thread, however
// often it is asked about. A file system told by /proc/self/mountinfo, from the path as written (a
// symbolic link into a share counts for the file system the link lives on). Window thread only.
#include <QString>

#include <chrono>

namespace pathprobe {

// How long a look waits before its file system counts as not answering.
constexpr std::chrono::milliseconds kSilentAfter{2000};

enum class Answer { Answered, Waiting, Silent };

struct Look {
  Answer answer = Answer::Answered;
  QString silentPath;  // for Silent, what did not answer: `path` or a mount point on the way to it
};

// How far Qt's chooser reaches from a path. Qt asks about each entry of a folder it lists, so a
// folder that holds a mount point reaches into that file system.
enum class Reach {
  Path,        // the path and each folder on the way to it (the name field's own look at it)
  Folder,      // that, and every mount point in the folder (the chooser listing it)
  Completion,  // that, and every mount point in each folder on the way (the completer lists them all)
};

// Looks at `path` (an absolute path) as far as `reach`, waiting `wait` at most. Waiting: not
// answered yet, asked less than kSilentAfter ago; Silent: asked kSilentAfter ago or more and not
// answered. A look answered within the last second counts without asking again.
Look look(const QString& path, Reach reach, std::chrono::milliseconds wait);

}  // namespace pathprobe
