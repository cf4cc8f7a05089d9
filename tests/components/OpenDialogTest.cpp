// The open-file dialog: what it proposes, what it keeps, how its filter reaches Qt's chooser, the
// real chooser accepting a typed name of a file that does not exist, and files whose names are not
// UTF-8 listed, chosen and typed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

#include "Pixels.h"
#include "components/TOpenDialog.h"
#include "desktop/FileNames.h"
#include "support/EventLoop.h"

namespace {

class OpenDialogTest : public ::testing::Test {
 protected:
  void TearDown() override { TOpenDialog::setRunner({}); }
  TOpenDialog dialog;
};

TEST_F(OpenDialogTest, ProposesTheLastConfirmedPathAndKeepsItOnCancel) {
  dialog.setInitialDir(QStringLiteral("/srv/audio"));
  QStringList proposed;
  std::optional<QString> answer = QStringLiteral("/srv/audio/jingle.wav");
  TOpenDialog::setRunner([&](TOpenDialog& d) {
    proposed << d.FileName();
    EXPECT_EQ(d.InitialDir(), QStringLiteral("/srv/audio"));
    return answer;
  });
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), QStringLiteral("/srv/audio/jingle.wav"));
  answer.reset();
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), QStringLiteral("/srv/audio/jingle.wav"));
  EXPECT_EQ(proposed, (QStringList{QString(), QStringLiteral("/srv/audio/jingle.wav")}));
}

TEST_F(OpenDialogTest, AConfirmedNameBecomesAFullPath) {
  TOpenDialog::setRunner([](TOpenDialog&) { return std::optional<QString>(QStringLiteral("sub/../take 2.wav")); });
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), QDir::current().absoluteFilePath(QStringLiteral("take 2.wav")));
}

struct Filter {
  const char* name;
  const char* filter;
  QStringList expected;
};

class FilterConversion : public ::testing::TestWithParam<Filter> {};

TEST_P(FilterConversion, GivesQtOneNameFilterPerEntry) {
  TOpenDialog d;
  d.setFilter(QString::fromUtf8(GetParam().filter));
  EXPECT_EQ(d.nameFilters(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, FilterConversion,
    ::testing::Values(
        Filter{"the_decks", "WaveFiles | *.wav|*.wav", {"WaveFiles (*.wav)", "*.wav"}},
        Filter{"several_patterns", "Sounds|*.wav;*.WAV|All files|*.*", {"Sounds (*.wav *.WAV)", "All files (*.*)"}},
        Filter{"pattern_without_description", "|*.wav", {"*.wav"}},
        Filter{"empty", "", {}}),
    [](const auto& p) { return std::string(p.param.name); });

// Qt's own chooser, answered by typing a name that does not exist into its file-name field.
TEST_F(OpenDialogTest, RealChooserAcceptsATypedNameThatDoesNotExist) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  dialog.setInitialDir(folder.path());
  dialog.setFilter(QStringLiteral("WaveFiles | *.wav|*.wav"));
  bool seen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!chooser || seen) return;
    seen = true;
    EXPECT_TRUE(chooser->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(chooser->fileMode(), QFileDialog::AnyFile);
    EXPECT_EQ(chooser->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(chooser->nameFilters(), (QStringList{"WaveFiles (*.wav)", "*.wav"}));
    EXPECT_EQ(QDir(chooser->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
    EXPECT_TRUE(chooser->defaultSuffix().isEmpty());
    auto* field = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!field) {
      ADD_FAILURE() << "no file-name field";
      chooser->reject();
      return;
    }
    field->setText(QStringLiteral("missing.wav"));
    QTest::keyClick(field, Qt::Key_Return);
  });
  poll.start(20);
  EXPECT_TRUE(dialog.Execute());
  EXPECT_TRUE(seen);
  EXPECT_EQ(QFileInfo(dialog.FileName()).absoluteDir().canonicalPath(), QDir(folder.path()).canonicalPath());
  EXPECT_EQ(QFileInfo(dialog.FileName()).fileName(), QStringLiteral("missing.wav"));
  EXPECT_TRUE(QFileInfo(dialog.FileName()).isAbsolute());
}

// Typing a full path selects, in Qt's list, each folder and file on the way that the list shows, and
// lets go of a folder only while the name field has the focus; a completion list closing on a slow
// machine can take the focus away, leaving the folder selected beside the typed file. Return must
// still open the file, not go into the folder.
TEST_F(OpenDialogTest, RealChooserOpensTheTypedFileWhenAFolderOnTheWayIsStillSelected) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sub")));
  const QString file = folder.path() + QStringLiteral("/cart.wav");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  dialog.setInitialDir(folder.path());
  bool typed = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!chooser) return;
    if (typed) {  // still open after Return: it went into the folder
      chooser->reject();
      return;
    }
    auto* field = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* list = chooser->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    auto* files = list ? qobject_cast<QFileSystemModel*>(list->model()) : nullptr;
    if (!field || !files) {
      ADD_FAILURE() << "no file-name field or list";
      chooser->reject();
      return;
    }
    typed = true;
    field->setText(file);
    for (const QString& path : {folder.path() + QStringLiteral("/sub"), file})
      list->selectionModel()->select(files->index(path), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(field, Qt::Key_Return);
  });
  poll.start(100);
  EXPECT_TRUE(dialog.Execute()) << "Return went into the selected folder instead of opening the file";
  EXPECT_TRUE(typed);
  EXPECT_EQ(QFileInfo(dialog.FileName()).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
}

// Files whose names are not UTF-8 (Latin-1, as older systems wrote them on shares), beside one that is.
class UndecodedName : public OpenDialogTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    dir = fileNameToBytes(folder.path());
    for (const QByteArray& name : {QByteArray("caf\xE9.wav"), QByteArray("cr\xE8me.WAV"), QByteArray("notes \xE0.txt"),
                                   QByteArray("plain.wav")}) {
      std::FILE* f = std::fopen((dir + '/' + name).constData(), "w");
      ASSERT_NE(f, nullptr);
      std::fclose(f);
    }
    dialog.setInitialDir(folder.path());
    dialog.setFilter(QStringLiteral("WaveFiles | *.wav|*.wav"));
  }
  void TearDown() override {
    // Qt cannot see them to remove them with their folder.
    for (const char* name : {"caf\xE9.wav", "cr\xE8me.WAV", "notes \xE0.txt"}) std::remove((dir + '/' + name).constData());
    OpenDialogTest::TearDown();
  }

  // Runs the real chooser and hands it to `answer` once it is up.
  bool execute(const std::function<void(QFileDialog&)>& answer) {
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!chooser || seen) return;
      seen = true;
      answer(*chooser);
    });
    poll.start(20);
    const bool confirmed = dialog.Execute();
    EXPECT_TRUE(seen);
    return confirmed;
  }

  QTemporaryDir folder;
  QByteArray dir;
};

TEST_F(UndecodedName, RealChooserListsItMarkedAndChoosingItGivesItsBytes) {
  QStringList listed;
  const bool confirmed = execute([&](QFileDialog& chooser) {
    auto* list = chooser.findChild<QListWidget*>(QStringLiteral("undecodedNames"));
    if (!list) {
      ADD_FAILURE() << "the chooser lists no names that are not UTF-8";
      chooser.reject();
      return;
    }
    fixtures::waitUntil([&] { return list->count() >= 2; });
    for (int i = 0; i < list->count(); ++i) listed << list->item(i)->text();
    EXPECT_TRUE(list->isVisible());
    if (list->count() == 0) {
      chooser.reject();
      return;
    }
    list->setFocus();
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Return);
  });
  // The wave files only, as the filter says, whatever the case of their extension; each marked where
  // a byte cannot be shown.
  const QString mark(QChar::ReplacementCharacter);
  EXPECT_EQ(listed, (QStringList{"caf" + mark + ".wav", "cr" + mark + "me.WAV"}));
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(fileNameToBytes(dialog.FileName()), dir + "/caf\xE9.wav");
}

// The operator flicks through the file types: each choice reads the folder again, and only the last
// reading may fill the list, however the readings overlap.
TEST_F(UndecodedName, ReadingTheFolderAgainListsEachNameOnce) {
  QStringList listed;
  execute([&](QFileDialog& chooser) {
    auto* list = chooser.findChild<QListWidget*>(QStringLiteral("undecodedNames"));
    auto* types = chooser.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (!list || !types) {
      ADD_FAILURE() << "no list of names that are not UTF-8, or no choice of file types";
      chooser.reject();
      return;
    }
    fixtures::waitUntil([&] { return list->count() >= 2; });
    types->setFocus();
    QTest::keyClick(types, Qt::Key_Down);
    QTest::keyClick(types, Qt::Key_Up);
    // The latest reading fills the list again; then the readings before it have time to come back
    // (a list that grows past its two names ends that wait early).
    fixtures::waitUntil([&] { return list->count() >= 2; }, 5000);
    fixtures::waitUntil([&] { return list->count() > 2; }, 1000);
    for (int i = 0; i < list->count(); ++i) listed << list->item(i)->text();
    chooser.reject();
  });
  const QString mark(QChar::ReplacementCharacter);
  EXPECT_EQ(listed, (QStringList{"caf" + mark + ".wav", "cr" + mark + "me.WAV"}));
}

TEST_F(UndecodedName, RealChooserFindsTheLatin1SpellingOfATypedName) {
  const bool confirmed = execute([&](QFileDialog& chooser) {
    auto* field = chooser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!field) {
      ADD_FAILURE() << "no file-name field";
      chooser.reject();
      return;
    }
    field->setText(QStringLiteral("caf\u00E9.wav"));
    QTest::keyClick(field, Qt::Key_Return);
  });
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(fileNameToBytes(dialog.FileName()), dir + "/caf\xE9.wav");
}

}  // namespace
