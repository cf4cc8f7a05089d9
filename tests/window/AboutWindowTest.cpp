// The about window: its parts, its keys, and what it keeps between showings.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/QtPrint.h"

#include <functional>

#include "forms/About1.h"

namespace {

// Runs `step` once the about window is up in its modal loop, and returns what ShowModal answered.
int showAnd(TAboutBox& box, const std::function<void()>& step) {
  // ShowModal blocks, so the step is queued first; a zero timer fires only once an event loop
  // runs, here the modal one. The step has to end the showing itself, or ShowModal does not
  // return.
  QTimer::singleShot(0, &box, [&] {
    QTRY_VERIFY(box.isVisible());
    step();
  });
  return box.ShowModal();
}

TEST(AboutWindow, HoldsItsPartsWhereTheyBelong) {
  TAboutBox box;
  EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
  EXPECT_EQ(box.size(), QSize(361, 366));
  EXPECT_FALSE(box.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(box.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(box.Panel1->geometry(), QRect(36, 8, 281, 161));
  EXPECT_EQ(box.ProgramIcon->geometry(), QRect(16, 10, 65, 57));
  EXPECT_EQ(box.ProductName->text(), QStringLiteral("Norrick"));
  EXPECT_EQ(box.Version->text(), QStringLiteral("Cart Machine"));
  EXPECT_EQ(box.OKButton->geometry(), QRect(149, 336, 75, 25));
  EXPECT_TRUE(box.OKButton->isDefault());
  EXPECT_EQ(box.Memo1->geometry(), QRect(14, 182, 323, 151));
  // Eleven lines are expected, the seventh (index 6) blank as a separator. The size is asserted
  // first because the checks below index up to 10.
  const QStringList lines = box.Memo1->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 11);
  EXPECT_TRUE(lines[6].isEmpty());
  for (int i = 0; i < 11; ++i) {
    if (i != 6) {
      EXPECT_FALSE(lines[i].isEmpty()) << i;
    }
  }
  for (QLabel* l : {box.ProductName, box.Version, box.Copyright, box.Comments, box.Label1})
    EXPECT_EQ(l->parentWidget(), box.Panel1);
  // The program's picture is stretched over the whole control.
  EXPECT_TRUE(box.ProgramIcon->hasScaledContents());
}

TEST(AboutWindow, EnterAnswersOkButNotInTheMemoAndEscapeDoesNothing) {
  TAboutBox box;
  const int result = showAnd(box, [&] {
    QTRY_COMPARE(QApplication::focusWidget(), box.OKButton);
    // Qt's stock dialogs reject on Escape; this window must still be up afterwards.
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_TRUE(box.isVisible());
    box.Memo1->setFocus();
    // With the cursor at the end, Return adds one line to the eleven, giving 12. The key must go
    // to the memo and not set off the default OK button.
    box.Memo1->moveCursor(QTextCursor::End);
    QTest::keyClick(box.Memo1, Qt::Key_Return);
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(box.Memo1->toPlainText().split('\n').size(), 12);
    box.OKButton->setFocus();
    QTest::keyClick(box.OKButton, Qt::Key_Return);
  });
  EXPECT_EQ(result, TAboutBox::mrOk);
}

TEST(AboutWindow, CloseBoxAnswersCancelAndTheNextShowingKeepsTextAndPlace) {
  // One box serves both showings, since the typed text and the position are kept in the object
  // itself.
  TAboutBox box;
  QPoint movedTo;
  const int first = showAnd(box, [&] {
    box.Memo1->appendPlainText(QStringLiteral("typed by the operator"));
    // The target is an offset from wherever the window opened, so it differs from the opening
    // place. It is stored outside the step for the second showing to compare with.
    movedTo = box.pos() + QPoint(23, 17);
    box.move(movedTo);
    // close() takes the way of the title bar's close box, which must answer mrCancel and not mrOk.
    box.close();
  });
  EXPECT_EQ(first, TAboutBox::mrCancel);
  const int second = showAnd(box, [&] {
    EXPECT_TRUE(box.Memo1->toPlainText().endsWith(QStringLiteral("typed by the operator")));
    EXPECT_EQ(box.pos(), movedTo);
    box.OKButton->click();
  });
  EXPECT_EQ(second, TAboutBox::mrOk);
}

}  // namespace
