#include "desktop/UndecodedNames.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "desktop/FileNames.h"

namespace {

// The patterns of a name filter as Qt's chooser shows it: "Wave files (*.wav *.WAV)", or "*.wav".
QList<QRegularExpression> patternsOf(const QString& filter) {
  QString inside = filter;
  const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
  if (open >= 0 && filter.endsWith(QLatin1Char(')'))) inside = filter.mid(open + 1, filter.size() - open - 2);
  QList<QRegularExpression> patterns;
  for (const QString& p : inside.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    patterns << QRegularExpression(QRegularExpression::wildcardToRegularExpression(p),
                                   QRegularExpression::CaseInsensitiveOption);
  return patterns;
}

// Worker thread: the regular files of `folder` whose names are not UTF-8 and match a pattern, as
// full paths with their bytes kept.
QStringList undecodedFiles(const QByteArray& folder, const QList<QRegularExpression>& patterns) {
  QStringList found;
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    const QString kept = fileNameFromBytes(name);
    if (shownFileName(kept) == kept) continue;  // valid UTF-8: Qt's list shows it
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    // Matched as shown: a regular expression takes no lone surrogates.
    const QString shown = shownFileName(kept);
    const bool matches = patterns.isEmpty() || std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) {
                           return p.match(shown).hasMatch();
                         });
    if (matches) found << fileNameFromBytes(folder + '/' + name);
  }
  ::closedir(dir);
  found.sort();
  return found;
}

}  // namespace

std::function<void()> listUndecodedNames(QFileDialog& chooser, std::function<void(const QString& path)> chosen) {
  auto* grid = qobject_cast<QGridLayout*>(chooser.layout());
  if (!grid) return {};  // not the chooser we know: it goes without the list
  auto* box = new QWidget(&chooser);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(
      new QLabel(QStringLiteral("Also here, named in an older encoding (\uFFFD marks what cannot be shown):"), box));
  auto* list = new QListWidget(box);
  list->setObjectName(QStringLiteral("undecodedNames"));
  list->setMaximumHeight(list->fontMetrics().height() * 6);
  layout->addWidget(list);
  box->hide();
  grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());

  QObject::connect(list, &QListWidget::itemActivated, list, [chosen = std::move(chosen)](QListWidgetItem* item) {
    chosen(item->data(Qt::UserRole).toString());
  });
  const auto refresh = [&chooser, list, box] {
    const QString folder = chooser.directory().absolutePath();
    // Each reading has its number: only the latest may fill the list (a reading of the same folder
    // under another filter, or started before the chooser was last shown, may still come back).
    const qulonglong reading = list->property("reading").toULongLong() + 1;
    list->setProperty("reading", reading);
    list->clear();
    box->hide();
    std::thread([bytes = fileNameToBytes(folder), patterns = patternsOf(chooser.selectedNameFilter()), reading,
                 target = QPointer<QListWidget>(list), box = QPointer<QWidget>(box)]() mutable {
      QStringList found = undecodedFiles(bytes, patterns);
      // Back on the window thread; a list gone meanwhile, or read again since, is left be.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [found = std::move(found), reading, target = std::move(target), box = std::move(box)] {
            if (!target || !box || target->property("reading").toULongLong() != reading) return;
            for (const QString& path : found) {
              auto* item = new QListWidgetItem(shownFileName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)), target);
              item->setData(Qt::UserRole, path);
            }
            box->setVisible(!found.isEmpty());
          },
          Qt::QueuedConnection);
    }).detach();
  };
  QObject::connect(&chooser, &QFileDialog::directoryEntered, list, refresh);
  QObject::connect(&chooser, &QFileDialog::filterSelected, list, refresh);
  return refresh;
}
