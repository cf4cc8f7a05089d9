#include "desktop/Display.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QStringList>
#include <QThread>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool xServerAnswers() {
  if (env("DISPLAY").empty()) return false;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool answers = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return answers;
}

// The Wayland compositor's socket: WAYLAND_DISPLAY (wayland-0 when unset, as for every Wayland
// client), absolute or in the runtime folder.
std::string waylandSocket() {
  std::string name = env("WAYLAND_DISPLAY");
  if (name.empty()) name = "wayland-0";
  if (name.front() != '/') {
    const std::string runtime = env("XDG_RUNTIME_DIR");
    if (runtime.empty()) return {};
    name = runtime + '/' + name;
  }
  return name;
}

bool waylandAnswers() {
  const std::string path = waylandSocket();
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answers;
}

void say(const std::string& text) {
  std::fprintf(stderr, "norrick: %s\n", text.c_str());
  std::fflush(stderr);
}

// Qt's own words when a platform cannot start ("reinstalling the application may fix this") are wrong
// here and end in an abort: the display is what is missing, and the exit code is ours.
bool tellsLostDisplay(QtMsgType type, const QString& message) {
  return type == QtWarningMsg && (message.startsWith(QLatin1String("The X11 connection broke")) ||
                                  message.startsWith(QLatin1String("The Wayland connection")));
}

void platformFailure(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // A display that goes away while Qt is still starting its platform is one that could not be opened;
  // Qt would end the process with a code of its own as soon as this returns.
  if (tellsLostDisplay(type, message)) {
    say("no display could be opened (" + message.toStdString() + ")");
    std::_Exit(kNoDisplayExit);
  }
  if (type != QtFatalMsg) {
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
    return;
  }
  say("no display could be opened (" + message.section(QLatin1Char('\n'), 0, 0).toStdString() + ")");
  std::_Exit(kNoDisplayExit);
}

// The display platforms this Qt can load, by the names QT_QPA_PLATFORM takes, read from the plugins'
// descriptions without loading any; empty when none are found where Qt looks.
QStringList platformsAtHand() {
  QStringList folders;
  for (const QString& folder : qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
    folders << folder;
  for (const QString& folder : qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
    folders << folder + QStringLiteral("/platforms");
  folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
  QStringList names;
  for (const QString& folder : folders) {
    const QDir dir(folder);
    for (const QString& file : dir.entryList(QDir::Files)) {
      const QJsonObject meta = QPluginLoader(dir.filePath(file)).metaData().value(QLatin1String("MetaData")).toObject();
      for (const QJsonValue& key : meta.value(QLatin1String("Keys")).toArray())
        if (!key.toString().isEmpty() && !names.contains(key.toString(), Qt::CaseInsensitive)) names << key.toString();
    }
  }
  names.sort();
  return names;
}

// QT_QPA_PLATFORM names one platform, or several to try in turn ("wayland;xcb"), each with its options
// after a colon: true when Qt has at least one of them, or when we cannot tell which ones it has.
bool platformKnown(const std::string& requested, std::string* known) {
  const QStringList atHand = platformsAtHand();
  if (atHand.isEmpty()) return true;
  for (const QString& entry : QString::fromStdString(requested).split(QLatin1Char(';'), Qt::SkipEmptyParts))
    if (atHand.contains(entry.section(QLatin1Char(':'), 0, 0).trimmed(), Qt::CaseInsensitive)) return true;
  *known = atHand.join(QStringLiteral(", ")).toStdString();
  return false;
}

std::function<void()>& playersToClose() {
  static std::function<void()> close;
  return close;
}

[[noreturn]] void endForLostDisplay() {
  say("the display went away; the players are closed and the program ends");
  if (playersToClose()) playersToClose()();
  std::fflush(nullptr);
  std::_Exit(0);
}

// Qt tells a lost display connection in a warning and then ends the process at once (exit() for X11,
// _exit() for Wayland), with every audio thread still running. The warning comes first: the players
// are closed on the window thread, before any of the process is torn down.
QtMessageHandler qtHandler = nullptr;

void watchForLostDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (qtHandler) qtHandler(type, context, message);
  if (!tellsLostDisplay(type, message)) return;
  if (!qGuiApp) std::_Exit(0);
  if (QThread::currentThread() == qGuiApp->thread()) endForLostDisplay();
  // Told on another thread (Qt's Wayland events), which ends the process as soon as this returns:
  // the window thread is asked to close the players and end it, and given a second to do so.
  QMetaObject::invokeMethod(qGuiApp, [] { endForLostDisplay(); }, Qt::QueuedConnection);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  say("the display went away; the program ends");
  std::_Exit(0);
}

// Should the process end from inside exit() without that warning, the players are still closed there.
extern "C" void onProcessExit() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection() || xcb_connection_has_error(x11->connection()) == 0) return;
  endForLostDisplay();
}

}  // namespace

bool chooseDisplay() {
  const std::string requested = env("QT_QPA_PLATFORM");
  if (!requested.empty() && requested.rfind("xcb", 0) != 0 && requested.rfind("wayland", 0) != 0) {
    // Qt would abort on a name it has no plugin for, with advice to reinstall: the name is what is wrong.
    std::string known;
    if (!platformKnown(requested, &known)) {
      say("no display could be opened: QT_QPA_PLATFORM names \"" + requested +
          "\", which is no display platform this system has (it has " + known + ")");
      return false;
    }
    qInstallMessageHandler(platformFailure);
    return true;
  }

  if (xServerAnswers()) {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  } else if (waylandAnswers()) {
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    say("no X server (XWayland) here, so the program runs on Wayland, where the compositor places the "
        "windows: the main window may not open centred, the about window may not reopen where it was left, "
        "and a second copy cannot bring this one to the front");
  } else {
    const std::string display = env("DISPLAY"), wayland = waylandSocket();
    std::string why = display.empty() ? "DISPLAY is not set" : "no X server answers on DISPLAY " + display;
    why += wayland.empty() ? ", and no Wayland compositor is named" : ", nor a Wayland compositor on " + wayland;
    say("no display could be opened: " + why);
    return false;
  }
  // Should Qt still fail to start its platform, it says so in our words.
  qInstallMessageHandler(platformFailure);
  return true;
}

namespace {
void watchDisplay() {
  static bool registered = false;
  if (registered) return;
  // Made before the exit handler is registered, so that it is destroyed only after that handler ran.
  playersToClose();
  registered = std::atexit(onProcessExit) == 0;
  qtHandler = qInstallMessageHandler(watchForLostDisplay);
}
}  // namespace

// From the moment the platform has started, a display that goes away ends the program with 0, also
// before the windows exist (with no players to close yet).
void platformStarted() {
  qInstallMessageHandler(nullptr);
  watchDisplay();
}

void endCleanlyWhenDisplayGoes(std::function<void()> closePlayers) {
  playersToClose() = std::move(closePlayers);
  watchDisplay();
}
