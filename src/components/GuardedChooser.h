#pragma once
// Qt's own file chooser, whose name field no longer holds the window on a disk or file server that
// stopped answering. Qt's handlers of the name field (selecting the typed file, the Open button's
// state, Open itself) and its completer look at the typed path on the window thread; here each typed
// path is first looked at on a thread of its own (PathProbe), and Qt's handlers see it only once it
// has answered; the completer is off the field while a folder it would list has not answered. Typing stays instant; a path that does not answer within 2 s is told once in the
// error box, and Open on it is refused with the same message. So are the list's selected entries,
// which Qt's handlers of the selection look at as well. Every other way to another folder (a
// folder activated in the list, the side bar, the look-in box, Back, Forward, Parent and their keys)
// is looked at the same way before Qt goes there: a folder that does not answer within 2 s is told
// and the chooser stays where it was. Window thread only.
#include <QFileDialog>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

#include "desktop/PathProbe.h"

class QCompleter;
class QLineEdit;
class QUrl;

class GuardedChooser : public QFileDialog {
  Q_OBJECT
 public:
  // Qt's widget chooser (DontUseNativeDialog), its name field guarded.
  explicit GuardedChooser(QWidget* parent);

  // The operator's text for a folder that did not answer: "The folder "…" did not answer within 2 s
  // (its disk or file server stopped answering)".
  static QString silentFolderText(const QString& folder);

  void accept() override;
  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString typedPath(const QString& text) const;
  void edited(const QString& text);
  void changed(const QString& text);
  void recheck();
  void hand(const QString& text);
  void useCompleter(bool use);
  void completeAgain();
  void tellOnce(const pathprobe::Look& look, const QString& path);
  static QString silentFolderOf(const pathprobe::Look& look, const QString& path);
  void guardMoves();
  struct Move {
    QString folder;
    std::function<void()> go;  // Qt's own step there
    bool isFolder = true;      // false: a file activated in the list, which Qt opens
  };
  void moveWhenAnswered(const QString& folder, std::function<void()> move, bool isFolder = true);
  void tellSilent(const Move& move, const pathprobe::Look& look);
  void followHistory(const QString& folder);
  void back();
  void forward();
  void toParent();
  void selectionMoved(bool& held);
  bool selectionAnswers(std::chrono::milliseconds wait) const;
  void handSelection();

  QPointer<QLineEdit> name_;
  QPointer<QCompleter> completer_;
  QTimer recheck_;
  bool held_ = false;   // Qt's handlers have not seen the name field's text yet
  bool selectionHeld_ = false;  // nor the list's selection
  bool currentHeld_ = false;    // nor its current entry
  QSet<QString> told_;  // what was told not to answer, until a typed path answers again
  QStringList enteredFolders_;  // folders entered whose look has not answered yet
  std::optional<Move> move_;  // the operator's last step to another folder, its folder not answered yet
  QStringList history_;       // the folders Back and Forward go through, as Qt keeps them
  qsizetype here_ = -1;       // where in history_ the chooser is

 private slots:
  void goToUrlWhenAnswered(const QUrl& url);
};
