#include "components/TOpenDialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "components/TApplication.h"
#include "desktop/FileNames.h"
#include "desktop/UndecodedNames.h"

namespace {
TOpenDialog::Runner& runner() {
  static TOpenDialog::Runner instance;
  return instance;
}

// How long the chooser waits for a folder of a disk or share before it says that it does not answer.
constexpr auto kFolderWait = std::chrono::seconds(2);

enum class Folder { Answers, Missing, Silent };

// Looks at a folder on a thread of its own, so that a share that stopped answering holds that thread
// and not the window: the window waits for the answer kFolderWait at most, and a thread still
// waiting then is left to end by itself whenever the share answers.
Folder lookAtFolder(const QString& folder) {
  struct Look {
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    bool isFolder = false;
  };
  auto look = std::make_shared<Look>();
  try {
    std::thread([look, path = fileNameToBytes(folder)] {
      struct stat st {};
      const bool isFolder = ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
      std::lock_guard lock(look->mutex);
      look->answered = true;
      look->isFolder = isFolder;
      look->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return Folder::Silent;  // no thread to look with
  }
  std::unique_lock lock(look->mutex);
  if (!look->done.wait_for(lock, kFolderWait, [&] { return look->answered; })) return Folder::Silent;
  return look->isFolder ? Folder::Answers : Folder::Missing;
}

QString silentFolderText(const QString& folder) {
  return QStringLiteral("The folder \"%1\" did not answer within 2 s (its disk or file server stopped answering)")
      .arg(shownFileName(folder));
}

// A confirmed name as the full path: a relative name counts from the process's working folder.
QString fullPath(const QString& name) {
  return QDir::cleanPath(QFileInfo(name).absoluteFilePath());
}
}  // namespace

TOpenDialog::TOpenDialog(QObject* parent) : QObject(parent) {}

TOpenDialog::~TOpenDialog() { delete chooser_.data(); }

// One chooser for the dialog's whole life, made at its first run. Qt's chooser builds a file-system
// model, a watcher thread and icon lookups each time one is made, and not all of that is given back when
// it goes: made afresh for every Load, a program that runs for weeks grows with every Load.
QFileDialog& TOpenDialog::chooser() {
  if (!chooser_) {
    // Qt's own chooser on every desktop, so that it looks and answers the same everywhere. A typed
    // name is accepted whether the file exists or not.
    chooser_ = new QFileDialog(Application().MainForm());
    chooser_->setOption(QFileDialog::DontUseNativeDialog);
    chooser_->setAcceptMode(QFileDialog::AcceptOpen);
    chooser_->setFileMode(QFileDialog::AnyFile);
    // Files whose names are not UTF-8, which Qt's own list leaves out.
    refreshUndecoded_ = listUndecodedNames(*chooser_, [this](const QString& path) {
      undecodedChoice_ = path;
      static_cast<QDialog&>(*chooser_).done(QDialog::Accepted);
    });
  }
  return *chooser_;
}

void TOpenDialog::setRunner(Runner r) {
  runner() = std::move(r);
}

// The filter alternates descriptions and patterns: "Wave files|*.wav;*.wave|All|*.*". Qt wants one
// "Description (pattern pattern)" per entry. Blanks around either part are dropped; an entry without a
// pattern is given as its bare description, which Qt reads as a pattern list of its own.
QStringList TOpenDialog::nameFilters() const {
  QStringList result;
  if (filter_.trimmed().isEmpty()) return result;
  const QStringList parts = filter_.split(QLatin1Char('|'));
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    QStringList patterns;
    if (i + 1 < parts.size())
      for (const QString& pattern : parts[i + 1].split(QLatin1Char(';')))
        if (!pattern.trimmed().isEmpty()) patterns << pattern.trimmed();
    if (patterns.isEmpty()) {
      if (!description.isEmpty()) result << description;
    } else if (description.isEmpty()) {
      result << patterns.join(QLatin1Char(' '));
    } else {
      result << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
  }
  return result;
}

bool TOpenDialog::Execute() {
  std::optional<QString> chosen;
  if (runner()) {
    chosen = runner()(*this);
  } else {
    QFileDialog& dialog = chooser();
    const QStringList filters = nameFilters();
    dialog.setNameFilters(filters);
    if (!filters.isEmpty()) dialog.selectNameFilter(filters.first());
    // Neither folder is touched on this thread before it has answered on a thread of its own: a share
    // that stopped answering would hold the window until it answered again.
    QStringList silent;
    if (!initialDir_.isEmpty()) {
      const Folder initial = lookAtFolder(initialDir_);
      if (initial == Folder::Answers) dialog.setDirectory(initialDir_);
      else if (initial == Folder::Silent) silent << initialDir_;
    }
    // The last confirmed path, whose own folder wins over the initial folder when it exists; nothing
    // before the first choice.
    const QString lastFolder = fileName_.isEmpty() ? QString() : QFileInfo(fileName_).absolutePath();
    const Folder last = lastFolder.isEmpty() ? Folder::Missing : lookAtFolder(lastFolder);
    if (last == Folder::Silent) {
      silent << lastFolder;
      // Its folder stays out of the chooser: a local one stands in for it.
      if (!dialog.directory().exists() || dialog.directory().absolutePath() == lastFolder)
        dialog.setDirectory(QDir::homePath());
      dialog.selectFile(QString());
    } else {
      dialog.selectFile(fileName_);
    }
    for (const QString& folder : silent) Application().ShowException(silentFolderText(folder));
    undecodedChoice_.reset();
    if (refreshUndecoded_) refreshUndecoded_();
    // Shown, the chooser follows changes to the folders it lists; hidden, it watches none, so that a
    // file server that stops answering after a load from it never holds the window thread in the
    // chooser's own look at the chosen file.
    QFileSystemModel* files = dialog.findChild<QFileSystemModel*>();
    if (files) files->setOption(QFileSystemModel::DontWatchForChanges, false);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (files) files->setOption(QFileSystemModel::DontWatchForChanges, true);
    // The name field's completion list outlives the chooser's closing, and an open list would swallow
    // the next click anywhere in the program: close it with the chooser.
    for (QCompleter* completer : dialog.findChildren<QCompleter*>())
      if (completer->popup()) completer->popup()->hide();
    if (accepted) {
      if (undecodedChoice_) chosen = undecodedChoice_;
      else if (!dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().first();
    }
  }
  if (!chosen || chosen->isEmpty()) return false;
  fileName_ = existingSpelling(fullPath(*chosen));
  return true;
}
