#include "components/GuardedChooser.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include "components/TApplication.h"
#include "desktop/FileNames.h"

using pathprobe::Answer;
using pathprobe::Reach;

namespace {
// How long a keystroke waits for its look: a local disk answers well within it, so that Qt's handlers
// see the text at once, as they always did; anything slower is handed on when it answers.
constexpr std::chrono::milliseconds kQuick{50};
}  // namespace

GuardedChooser::GuardedChooser(QWidget* parent) : QFileDialog(parent) {
  setOption(QFileDialog::DontUseNativeDialog);
  name_ = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!name_) return;
  completer_ = name_->completer();
  // Qt's own handlers of the typed text look at the path on this thread: they are handed the text
  // once it has answered.
  disconnect(name_, SIGNAL(textChanged(QString)), this, SLOT(_q_autoCompleteFileName(QString)));
  disconnect(name_, SIGNAL(textChanged(QString)), this, SLOT(_q_updateOkButton()));
  // The name field tells of an edit before its completer walks the typed path.
  connect(name_, &QLineEdit::textEdited, this, &GuardedChooser::edited);
  connect(name_, &QLineEdit::textChanged, this, &GuardedChooser::changed);
  recheck_.setInterval(100);
  connect(&recheck_, &QTimer::timeout, this, &GuardedChooser::recheck);
  // Qt lists each folder entered on a thread of its own, which waits in a share that does not answer:
  // the operator is told which folder it was.
  connect(this, &QFileDialog::directoryEntered, this, [this](const QString& folder) {
    if (pathprobe::look(folder, Reach::Folder, kQuick).answer == Answer::Answered) return;
    if (!enteredFolders_.contains(folder)) enteredFolders_ << folder;
    recheck_.start();
  });
}

QString GuardedChooser::silentFolderText(const QString& folder) {
  return QStringLiteral("The folder \"%1\" did not answer within 2 s (its disk or file server stopped answering)")
      .arg(shownFileName(folder));
}

// The path Qt's handlers look at for the text: a full path as typed (a leading ~ for the home folder),
// any other name in the chooser's folder; nothing typed, the folder itself.
QString GuardedChooser::typedPath(const QString& text) const {
  QString path = text;
  if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) path = QDir::homePath() + path.mid(1);
  if (!QDir::isAbsolutePath(path)) path = directory().absolutePath() + QLatin1Char('/') + path;
  return QDir::cleanPath(path);
}

// Before the completer walks the typed path: it may do so only when every folder it would list answers.
void GuardedChooser::edited(const QString& text) {
  useCompleter(text.isEmpty() ||
               pathprobe::look(typedPath(text), Reach::Completion, kQuick).answer == Answer::Answered);
}

void GuardedChooser::changed(const QString& text) {
  const QString path = typedPath(text);
  const pathprobe::Look look = pathprobe::look(path, Reach::Path, kQuick);
  if (look.answer == Answer::Answered) {
    hand(text);
    return;
  }
  held_ = true;
  // Open stays at hand: it says why it cannot open the path.
  if (auto* buttons = findChild<QDialogButtonBox*>())
    if (QPushButton* open = buttons->button(QDialogButtonBox::Open)) open->setEnabled(!text.isEmpty());
  if (look.answer == Answer::Silent) tellOnce(look, path);
  recheck_.start();
}

// While a typed path or an entered folder has not answered: hands the text to Qt once it does, and
// tells what stays silent for 2 s.
void GuardedChooser::recheck() {
  bool waiting = false;
  const QString text = name_ ? name_->text() : QString();
  if (held_) {
    const QString path = typedPath(text);
    const pathprobe::Look look = pathprobe::look(path, Reach::Path, std::chrono::milliseconds(0));
    if (look.answer == Answer::Answered) {
      hand(text);
    } else {
      waiting = true;
      if (look.answer == Answer::Silent) tellOnce(look, path);
    }
  }
  if (name_ && completer_ && name_->completer() != completer_) {
    if (pathprobe::look(typedPath(text), Reach::Completion, std::chrono::milliseconds(0)).answer == Answer::Answered) {
      useCompleter(true);
      completeAgain();
    } else {
      waiting = true;
    }
  }
  for (qsizetype i = enteredFolders_.size() - 1; i >= 0; --i) {
    const QString folder = enteredFolders_[i];
    const pathprobe::Look look = pathprobe::look(folder, Reach::Folder, std::chrono::milliseconds(0));
    if (look.answer == Answer::Waiting) {
      waiting = true;
      continue;
    }
    enteredFolders_.removeAt(i);
    if (look.answer == Answer::Silent && !told_.contains(look.silentPath)) {
      told_.insert(look.silentPath);
      Application().ShowException(silentFolderText(look.silentPath));
    }
  }
  if (!waiting) recheck_.stop();
}

// Qt's handlers see the text: they select the typed file and set the Open button.
void GuardedChooser::hand(const QString& text) {
  held_ = false;
  told_.clear();
  QMetaObject::invokeMethod(this, "_q_autoCompleteFileName", Q_ARG(QString, text));
  QMetaObject::invokeMethod(this, "_q_updateOkButton");
}

// Off the name field, the completer walks no typed path. It keeps the field as its widget, so that
// a key already on its way to its closing list still reaches the field.
void GuardedChooser::useCompleter(bool use) {
  if (!name_ || !completer_ || use == (name_->completer() == completer_)) return;
  if (use) {
    name_->setCompleter(completer_);
    return;
  }
  if (completer_->popup()) completer_->popup()->hide();
  name_->setCompleter(nullptr);
  completer_->setWidget(name_);
  recheck_.start();
}

// The completer walks the typed text again, as the name field has it do after each key, now that
// every folder on the way answers; it shows its list once the folder it completes in is listed.
void GuardedChooser::completeAgain() {
  if (!name_ || !completer_ || !name_->hasFocus() || !isVisible() || name_->text().isEmpty()) return;
  completer_->setCompletionPrefix(name_->text());
  completer_->complete();
}

QString GuardedChooser::silentFolderOf(const pathprobe::Look& look, const QString& path) {
  // The typed path itself did not answer: its folder is named, as the operator knows it.
  if (look.silentPath.isEmpty() || look.silentPath == path) return QFileInfo(path).path();
  return look.silentPath;
}

void GuardedChooser::tellOnce(const pathprobe::Look& look, const QString& path) {
  const QString folder = silentFolderOf(look, path);
  if (told_.contains(folder)) return;
  told_.insert(folder);
  Application().ShowException(silentFolderText(folder));
}

// Open (the button, Return, a double click): Qt looks at the chosen path on this thread, and lists it
// when it is a folder, so it must have answered first; within 2 s, or Open is refused with the reason.
void GuardedChooser::accept() {
  if (!name_) {
    QFileDialog::accept();
    return;
  }
  const QString text = name_->text();
  const QString path = typedPath(text);
  pathprobe::Look look = pathprobe::look(path, Reach::Path, pathprobe::kSilentAfter);
  if (look.answer == Answer::Answered && QFileInfo(path).isDir())
    look = pathprobe::look(path, Reach::Folder, pathprobe::kSilentAfter);
  if (look.answer != Answer::Answered) {
    const QString folder = silentFolderOf(look, path);
    told_.insert(folder);
    Application().ShowException(silentFolderText(folder));
    return;
  }
  if (held_) hand(text);
  QFileDialog::accept();
}

// Closed, the chooser looks at nothing more; the next showing looks at its text afresh.
void GuardedChooser::done(int result) {
  recheck_.stop();
  enteredFolders_.clear();
  QFileDialog::done(result);
}
