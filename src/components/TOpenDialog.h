#pragma once
// The open-file dialog of a deck: a modal file chooser that remembers the last confirmed path. Playing
// decks go on while it is open, since it runs a nested event loop.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QFileDialog;

enum class TFileEditStyle { fsEdit, fsComboBox };

class TOpenDialog : public QObject {
  Q_OBJECT
 public:
  explicit TOpenDialog(QObject* parent = nullptr);
  ~TOpenDialog() override;

  // Shows the chooser, proposing FileName and naming InitialDir; true when the operator confirmed a
  // name, which FileName then holds as a full path, its bytes kept as they are on disk (FileNames),
  // also for names that are not UTF-8. Cancel leaves FileName as it was.
  bool Execute();

  const QString& FileName() const { return fileName_; }
  void setFileName(const QString& path) { fileName_ = path; }
  const QString& InitialDir() const { return initialDir_; }
  void setInitialDir(const QString& dir) { initialDir_ = dir; }
  // Descriptions and patterns alternating, separated by "|".
  const QString& Filter() const { return filter_; }
  void setFilter(const QString& filter) { filter_ = filter; }
  TFileEditStyle FileEditStyle() const { return editStyle_; }
  void setFileEditStyle(TFileEditStyle s) { editStyle_ = s; }

  // The name filters Qt's chooser is given for Filter.
  QStringList nameFilters() const;

  // Tests answer every dialog here: a path to confirm, or nothing for Cancel. An empty runner
  // restores the real chooser.
  using Runner = std::function<std::optional<QString>(TOpenDialog& dialog)>;
  static void setRunner(Runner runner);

 private:
  QString fileName_;
  QString initialDir_;
  QString filter_;
  TFileEditStyle editStyle_ = TFileEditStyle::fsComboBox;
  // Owned by the main window, as its child; deleted with this dialog if the window still holds it.
  QPointer<QFileDialog> chooser_;
  std::function<void()> refreshUndecoded_;     // reads the chooser's folder again for names Qt leaves out
  std::optional<QString> undecodedChoice_;    // the name chosen from that list, if one was

  QFileDialog& chooser();
};
