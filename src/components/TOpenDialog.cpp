#include "components/TOpenDialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>

#include <vector>

#include "components/GuardedChooser.h"
#include "components/TApplication.h"
#include "desktop/FileNames.h"
#include "desktop/PathProbe.h"
#include "desktop/UndecodedNames.h"

namespace {
TOpenDialog::Runner& runner() {
  static TOpenDialog::Runner instance;
  return instance;
}

enum class Folder { Answers, Missing, Silent };

// Looks at a folder, and at the mount points in it, on threads of their own (PathProbe), 2 s at most:
// Qt's chooser looks at the folder on the window thread and lists it, asking about each entry. What
// did not answer is added to `silent`.
Folder lookAtFolder(const QString& folder, QStringList& silent) {
  const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  const pathprobe::Look look = pathprobe::look(path, pathprobe::Reach::Folder, pathprobe::kSilentAfter);
  if (look.answer != pathprobe::Answer::Answered) {
    const QString what = look.silentPath.isEmpty() ? path : look.silentPath;
    if (!silent.contains(what)) silent << what;
    return Folder::Silent;
  }
  return QFileInfo(path).isDir() ? Folder::Answers : Folder::Missing;
}

// A confirmed name as the full path: a relative name counts from the process's working folder.
QString fullPath(const QString& name) {
  return QDir::cleanPath(QFileInfo(name).absoluteFilePath());
}
}  // namespace

TOpenDialog::TOpenDialog(QObject* parent) : QObject(parent) {}

// Taking Qt's chooser apart waits for its file-information thread, which a share that stopped
// answering may hold for good (the chooser listed a folder that holds the share's mount point): at
// the dialog's end, as at the program's exit, the chooser is hidden and left to the process's end.
TOpenDialog::~TOpenDialog() {
  static auto* left = new std::vector<QPointer<QFileDialog>>;  // kept within reach to the end
  if (!chooser_) return;
  chooser_->hide();
  chooser_->setParent(nullptr);
  left->push_back(chooser_);
}

// One chooser for the dialog's whole life, made at its first run. Qt's chooser builds a file-system
// model, a watcher thread and icon lookups each time one is made, and not all of that is given back when
// it goes: made afresh for every Load, a program that runs for weeks grows with every Load.
QFileDialog& TOpenDialog::chooser() {
  if (!chooser_) {
    // Qt's own chooser on every desktop, so that it looks and answers the same everywhere, its name
    // field kept from waiting on a share that stopped answering. A typed name is accepted whether
    // the file exists or not.
    chooser_ = new GuardedChooser(Application().MainForm());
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
    // No folder is touched on this thread before it has answered on a thread of its own: a share
    // that stopped answering would hold the window until it answered again.
    QStringList silent;
    if (!initialDir_.isEmpty() && lookAtFolder(initialDir_, silent) == Folder::Answers) dialog.setDirectory(initialDir_);
    // The last confirmed path, whose own folder wins over the initial folder when it exists; nothing
    // before the first choice.
    const QString lastFolder = fileName_.isEmpty() ? QString() : QFileInfo(fileName_).absolutePath();
    const bool lastSilent = !lastFolder.isEmpty() && lookAtFolder(lastFolder, silent) == Folder::Silent;
    dialog.selectFile(lastSilent ? QString() : fileName_);
    // The folder the chooser is about to list (the one it showed last, when neither of those
    // answered): a local one stands in for it when it does not answer.
    if (lookAtFolder(dialog.directory().absolutePath(), silent) != Folder::Answers) dialog.setDirectory(QDir::homePath());
    for (const QString& folder : silent) Application().ShowException(GuardedChooser::silentFolderText(folder));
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
