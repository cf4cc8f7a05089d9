#include "components/TOpenDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "components/FileNames.h"
#include "components/TApplication.h"
#include "components/UndecodedNames.h"

namespace {
TOpenDialog::Runner& runner() {
  static TOpenDialog::Runner instance;
  return instance;
}

// A confirmed name as the full path: a relative name counts from the process's working folder.
QString fullPath(const QString& name) {
  return QDir::cleanPath(QFileInfo(name).absoluteFilePath());
}
}  // namespace

TOpenDialog::TOpenDialog(QObject* parent) : QObject(parent) {}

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
    // Qt's own chooser on every desktop, so that it looks and answers the same everywhere. A typed
    // name is accepted whether the file exists or not.
    QFileDialog dialog(Application().MainForm());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = nameFilters();
    if (!filters.isEmpty()) {
      dialog.setNameFilters(filters);
      dialog.selectNameFilter(filters.first());
    }
    if (!initialDir_.isEmpty() && QFileInfo(initialDir_).isDir()) dialog.setDirectory(initialDir_);
    // The last confirmed path, whose own folder wins over the initial folder when it exists.
    if (!fileName_.isEmpty()) dialog.selectFile(fileName_);
    // Files whose names are not UTF-8, which Qt's own list leaves out.
    std::optional<QString> undecoded;
    listUndecodedNames(dialog, [&](const QString& path) {
      undecoded = path;
      static_cast<QDialog&>(dialog).done(QDialog::Accepted);
    });
    if (dialog.exec() == QDialog::Accepted) {
      if (undecoded) chosen = undecoded;
      else if (!dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().first();
    }
  }
  if (!chosen || chosen->isEmpty()) return false;
  fileName_ = existingSpelling(fullPath(*chosen));
  return true;
}
