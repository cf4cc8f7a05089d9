// The open-file dialog: what it proposes, what it keeps, how its filter reaches Qt's chooser, and the
// real chooser accepting a typed name of a file that does not exist.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "Pixels.h"
#include "components/TOpenDialog.h"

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

}  // namespace
