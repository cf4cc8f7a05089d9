#pragma once
// A process a test starts goes down with the test, even when the test itself is killed.
#include <QProcess>
#include <signal.h>
#include <sys/prctl.h>

namespace fixtures {

inline void tieToThisProcess(QProcess& process) {
  process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

}  // namespace fixtures
