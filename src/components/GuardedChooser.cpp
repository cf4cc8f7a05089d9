#include "components/GuardedChooser.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QtDebug>

#include "components/TApplication.h"
#include "desktop/FileNames.h"

using pathprobe::Answer;
using pathprobe::Reach;

namespace {
// How long a keystroke waits for its look: a local disk answers well within it, so that Qt's handlers
// see the text at once, as they always did; anything slower is handed on when it answers.
constexpr std::chrono::milliseconds kQuick{50};

// The role of the look-in box's entries that holds each folder's address (Qt's own).
constexpr int kUrlRole = Qt::UserRole + 1;

// Takes Qt's own connection of a signal to one of its handlers off; says so when Qt no longer makes it.
void takeOff(QObject* from, const char* signal, QObject* to, const char* slot) {
  if (!from || !QObject::disconnect(from, signal, to, slot))
    qWarning("GuardedChooser: Qt's chooser no longer connects %s to %s", signal + 1, slot + 1);
}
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
  guardMoves();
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
  if (selectionHeld_ || currentHeld_) {
    if (selectionAnswers(std::chrono::milliseconds(0)))
      handSelection();
    else
      waiting = true;
  }
  if (move_) {
    const pathprobe::Look look = pathprobe::look(move_->folder, Reach::Folder, std::chrono::milliseconds(0));
    if (look.answer == Answer::Waiting) {
      waiting = true;
    } else {
      const Move move = *std::exchange(move_, std::nullopt);
      if (look.answer == Answer::Answered)
        move.go();
      else
        tellSilent(move, look);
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
  // Qt opens the list's selection first, and beside the typed file that can still hold a folder
  // selected on the way to it: Qt lets go of such a folder only while the name field has the focus,
  // which a completion list closing on a slow machine can take away. Open would then go into that
  // folder instead of opening the file: with a name given, folders are no longer what is chosen.
  if (!text.isEmpty())
    if (auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView")); list && list->selectionModel()) {
      const auto* files = qobject_cast<const QFileSystemModel*>(list->model());
      for (const QModelIndex& row : list->selectionModel()->selectedRows())
        if (files && files->isDir(row))
          list->selectionModel()->select(row, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
  QFileDialog::accept();
}

// Closed, the chooser looks at nothing more; the next showing looks at its text afresh.
void GuardedChooser::done(int result) {
  recheck_.stop();
  enteredFolders_.clear();
  move_.reset();
  selectionHeld_ = currentHeld_ = false;
  QFileDialog::done(result);
}

// Qt goes to the folder the operator asks for (setDirectory) at once, and its folder model looks at
// the folder on this thread, where a share that stopped answering would hold the window: each of
// Qt's ways there is handed on only once the folder has answered on a thread of its own.
void GuardedChooser::guardMoves() {
  for (const char* name : {"listView", "treeView"}) {
    auto* view = findChild<QAbstractItemView*>(QLatin1String(name));
    takeOff(view, SIGNAL(activated(QModelIndex)), this, SLOT(_q_enterDirectory(QModelIndex)));
    if (!view) continue;
    // A file activated is opened (accept(), which looks at it first); a folder is gone to.
    connect(view, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
      const QPersistentModelIndex chosen(index);
      const auto* files = qobject_cast<const QFileSystemModel*>(index.model());
      const bool folder = !files || files->isDir(index);  // as the model last saw it, asking nothing
      moveWhenAnswered(index.data(QFileSystemModel::FilePathRole).toString(), [this, chosen] {
        if (chosen.isValid()) QMetaObject::invokeMethod(this, "_q_enterDirectory", Q_ARG(QModelIndex, QModelIndex(chosen)));
      }, folder);
    });
    // Backspace and Alt+Left in the list go to the parent folder and back, as the buttons do.
    view->installEventFilter(this);
  }
  QObject* sidebar = findChild<QObject*>(QStringLiteral("sidebar"));
  takeOff(sidebar, SIGNAL(goToUrl(QUrl)), this, SLOT(_q_goToUrl(QUrl)));
  if (sidebar)
    connect(sidebar, SIGNAL(goToUrl(QUrl)), this, SLOT(goToUrlWhenAnswered(QUrl)));
  auto* lookIn = findChild<QComboBox*>(QStringLiteral("lookInCombo"));
  takeOff(lookIn, SIGNAL(textActivated(QString)), this, SLOT(_q_goToDirectory(QString)));
  if (lookIn)
    connect(lookIn, &QComboBox::textActivated, this, [this, lookIn](const QString& text) {
      QString folder = lookIn->itemData(lookIn->currentIndex(), kUrlRole).toUrl().toLocalFile();
      if (folder.isEmpty()) folder = text;
      moveWhenAnswered(folder, [this, text] { QMetaObject::invokeMethod(this, "_q_goToDirectory", Q_ARG(QString, text)); });
    });
  // Qt's handlers of the list's selection and current entry look at the selected path (whether it is
  // a folder, for the Open button): they see the selection once its paths have answered.
  if (auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView")); list && list->selectionModel()) {
    QItemSelectionModel* selection = list->selectionModel();
    takeOff(selection, SIGNAL(selectionChanged(QItemSelection, QItemSelection)), this, SLOT(_q_selectionChanged()));
    takeOff(selection, SIGNAL(currentChanged(QModelIndex, QModelIndex)), this, SLOT(_q_currentChanged(QModelIndex)));
    connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { selectionMoved(selectionHeld_); });
    connect(selection, &QItemSelectionModel::currentChanged, this, [this] { selectionMoved(currentHeld_); });
  }
  const std::pair<const char*, void (GuardedChooser::*)()> buttons[] = {
      {"backButton", &GuardedChooser::back}, {"forwardButton", &GuardedChooser::forward},
      {"toParentButton", &GuardedChooser::toParent}};
  const char* qtHandlers[] = {SLOT(_q_navigateBackward()), SLOT(_q_navigateForward()), SLOT(_q_navigateToParent())};
  for (std::size_t i = 0; i < std::size(buttons); ++i) {
    auto* button = findChild<QToolButton*>(QLatin1String(buttons[i].first));
    takeOff(button, SIGNAL(clicked()), this, qtHandlers[i]);
    if (button) connect(button, &QToolButton::clicked, this, buttons[i].second);
  }
  // Back and Forward go through the folders Qt went to: the same list is kept here, to know which
  // folder each goes to before Qt does.
  if (auto* files = findChild<QFileSystemModel*>()) {
    followHistory(directory().absolutePath());
    connect(files, &QFileSystemModel::rootPathChanged, this, &GuardedChooser::followHistory);
  }
}

// `held`: which of Qt's two handlers the change is for.
void GuardedChooser::selectionMoved(bool& held) {
  held = true;
  if (selectionAnswers(kQuick)) {
    handSelection();
    return;
  }
  recheck_.start();
}

// Whether every selected entry of the list, and its current one, has answered, waiting `wait` at most.
bool GuardedChooser::selectionAnswers(std::chrono::milliseconds wait) const {
  auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView"));
  if (!list || !list->selectionModel()) return true;
  QModelIndexList entries = list->selectionModel()->selectedRows();
  entries << list->selectionModel()->currentIndex();
  for (const QModelIndex& entry : entries) {
    const QString path = entry.data(QFileSystemModel::FilePathRole).toString();
    if (!path.isEmpty() && pathprobe::look(QDir::cleanPath(path), Reach::Path, wait).answer != Answer::Answered)
      return false;
  }
  return true;
}

// Qt's handlers see the selection: they put the selected file's name in the name field and set the
// Open button.
void GuardedChooser::handSelection() {
  auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView"));
  if (!list || !list->selectionModel()) return;
  if (std::exchange(selectionHeld_, false)) QMetaObject::invokeMethod(this, "_q_selectionChanged");
  if (std::exchange(currentHeld_, false))
    QMetaObject::invokeMethod(this, "_q_currentChanged", Q_ARG(QModelIndex, list->selectionModel()->currentIndex()));
}

// Qt's step to `folder` when it answers: at once within kQuick (a local disk), else when it answers;
// after 2 s without an answer the operator is told, and the chooser stays where it is. A newer step
// replaces one still waiting. No folder (the computer's own list of drives) needs no look.
void GuardedChooser::moveWhenAnswered(const QString& folder, std::function<void()> move, bool isFolder) {
  move_.reset();
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
    move();
    return;
  }
  const QString path = QDir::cleanPath(folder);
  const pathprobe::Look look = pathprobe::look(path, Reach::Folder, kQuick);
  if (look.answer == Answer::Answered) {
    move();
    return;
  }
  move_ = Move{path, std::move(move), isFolder};
  if (look.answer == Answer::Silent) {
    tellSilent(*std::exchange(move_, std::nullopt), look);
    return;
  }
  recheck_.start();
}

// The folder gone to is named; for a file activated in the list, its folder, as Open names it.
void GuardedChooser::tellSilent(const Move& move, const pathprobe::Look& look) {
  const QString named = move.isFolder ? (look.silentPath.isEmpty() ? move.folder : look.silentPath)
                                      : silentFolderOf(look, move.folder);
  Application().ShowException(silentFolderText(named));
}

void GuardedChooser::goToUrlWhenAnswered(const QUrl& url) {
  moveWhenAnswered(url.toLocalFile(), [this, url] { QMetaObject::invokeMethod(this, "_q_goToUrl", Q_ARG(QUrl, url)); });
}

// As Qt keeps its list: a folder gone to other than by Back or Forward drops those ahead.
void GuardedChooser::followHistory(const QString& folder) {
  if (here_ >= 0 && history_.value(here_) == folder) return;
  history_.resize(here_ + 1);
  history_ << folder;
  ++here_;
}

void GuardedChooser::back() {
  if (here_ <= 0) return;
  moveWhenAnswered(history_[here_ - 1], [this] {
    --here_;
    QMetaObject::invokeMethod(this, "_q_navigateBackward");
  });
}

void GuardedChooser::forward() {
  if (here_ + 1 >= history_.size()) return;
  moveWhenAnswered(history_[here_ + 1], [this] {
    ++here_;
    QMetaObject::invokeMethod(this, "_q_navigateForward");
  });
}

void GuardedChooser::toParent() {
  const QString folder = directory().absolutePath();
  const QString parent = QDir::cleanPath(folder + QStringLiteral("/.."));
  moveWhenAnswered(parent == folder ? QString() : parent,
                   [this] { QMetaObject::invokeMethod(this, "_q_navigateToParent"); });
}

// Backspace and Alt+Left (or the Back key) in the list: Qt's own keys for Parent and Back.
bool GuardedChooser::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Backspace) {
      toParent();
      return true;
    }
    if (key->key() == Qt::Key_Back || (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier)) {
      back();
      return true;
    }
  }
  return QFileDialog::eventFilter(watched, event);
}
