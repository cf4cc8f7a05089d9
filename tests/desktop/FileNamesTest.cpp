// File names as bytes: every name turns into a QString and back into exactly its bytes, UTF-8 or not;
// what people see marks each byte that could not be decoded; a typed name finds its Latin-1 spelling.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <ostream>

#include "desktop/FileNames.h"
#include "support/QtPrint.h"

namespace {

// One case: `what` labels it, `bytes` is the name as stored on disk, and `shown` is the text
// expected on screen.
struct Name {
  const char* what;
  QByteArray bytes;
  QString shown;
};

// Has a failing case reported by its label instead of a dump of the struct. The same label becomes
// the test's name suffix, so it must be unique and made of letters and digits.
void PrintTo(const Name& n, std::ostream* os) { *os << n.what; }

class FileName : public ::testing::TestWithParam<Name> {};

TEST_P(FileName, TurnsBackIntoExactlyItsBytesAndShowsWhatCannotBeDecodedMarked) {
  const QString name = fileNameFromBytes(GetParam().bytes);
  // The reverse conversion takes the QString from fileNameFromBytes(), not the shown text: in
  // that, all undecodable bytes look alike and could not be told apart again.
  EXPECT_EQ(fileNameToBytes(name), GetParam().bytes);
  EXPECT_EQ(shownFileName(name), GetParam().shown);
}

const QString kMark(QChar::ReplacementCharacter);

// One mark is expected for each undecodable byte, not for each broken sequence: the cut-short E2
// 82 gives two, and the "." after it survives. In the last case E9 asks for continuation bytes and
// C3 is none, so decoding must resume at C3 and still find the é between two marks.
INSTANTIATE_TEST_SUITE_P(
    Names, FileName,
    ::testing::Values(
        Name{"Ascii", "jingle 1.wav", QStringLiteral("jingle 1.wav")},
        Name{"Utf8", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5.wav",
             QStringLiteral("caf\u00E9 \u65E5\u672C \U0001F3B5.wav")},
        Name{"Latin1", "caf\xE9 cr\xE8me.wav", "caf" + kMark + " cr" + kMark + "me.wav"},
        Name{"EveryHighByteAlone", QByteArray("\x80\xBF\xC0\xC1\xF5\xFF"), kMark.repeated(6)},
        Name{"Overlong", QByteArray("\xC0\xAF" "a"), kMark + kMark + "a"},
        Name{"EncodedSurrogate", QByteArray("\xED\xA0\x80"), kMark.repeated(3)},
        Name{"CutShortSequence", QByteArray("\xE2\x82" ".wav"), kMark + kMark + ".wav"},
        Name{"BeyondUnicode", QByteArray("\xF4\x90\x80\x80"), kMark.repeated(4)},
        Name{"MixedWithValid", QByteArray("\xE9\xC3\xA9\xE9"), kMark + QStringLiteral("\u00E9") + kMark}),
    [](const ::testing::TestParamInfo<Name>& n) { return std::string(n.param.what); });

TEST(FileNameBytes, EveryPairOfBytesTurnsBack) {
  for (int a = 1; a < 256; ++a)
    for (int b = 1; b < 256; ++b) {
      const QByteArray bytes{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(fileNameToBytes(fileNameFromBytes(bytes)), bytes) << a << " " << b;
    }
}

TEST(FileNameBytes, ATypedNameFindsItsLatin1SpellingOnlyWhenTheUtf8OneNamesNothing) {
  QTemporaryDir folder;
  const QByteArray dir = fileNameToBytes(folder.path());
  // Creates an empty file through fopen(), which gets the name as raw bytes, so that the lone E9
  // reaches the disk without any conversion by Qt.
  const auto touch = [](const QByteArray& path) { std::fclose(std::fopen(path.constData(), "w")); };
  touch(dir + "/caf\xE9.wav");
  // The typed é is one code point, C3 A9 in UTF-8, while so far the folder holds just the E9
  // spelling.
  const QString typed = folder.path() + QStringLiteral("/caf\u00E9.wav");
  EXPECT_EQ(fileNameToBytes(existingSpelling(typed)), dir + "/caf\xE9.wav");
  touch(dir + "/caf\xC3\xA9.wav");
  EXPECT_EQ(existingSpelling(typed), typed) << "the UTF-8 spelling is there: it is the one";
  // Neither spelling exists here, so the name must come back as typed.
  const QString missing = folder.path() + QStringLiteral("/cr\u00E8me.wav");
  EXPECT_EQ(existingSpelling(missing), missing);
  std::remove((dir + "/caf\xE9.wav").constData());  // Qt cannot see it to remove it with its folder
}

}  // namespace
