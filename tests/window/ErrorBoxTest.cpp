// The error box: every error that escapes a handler, shown with a full stop under the title; the rest
// of the handler is skipped and the program goes on.
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/QtPrint.h"

#include <memory>

#include "audio/engine/Engine.h"
#include "components/Exceptions.h"
#include "components/TApplication.h"
#include "forms/Norrick1.h"
#include "support/SilentDevice.h"

namespace {

// The hook collects what an error box would have said, so no modal loop holds up the test. The
// title ends in a space on purpose: captions are compared with that space kept.
class ErrorBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application().setTitle(QStringLiteral("Norrick "));
    Application().setErrorBoxHook([this](const QString& text, const QString& caption) {
      texts << text;
      captions << caption;
    });
  }
  // Application() outlives the fixture and the hook captures `this`, so the hook has to go before
  // the fixture does. Clearing it also lets ErrorBoxWindow below meet a real box.
  void TearDown() override { Application().setErrorBoxHook({}); }
  QStringList texts, captions;
};

// Four throws give three boxes. The stop is added without looking at the text, so "Ends with a
// stop." comes out with two; EAbort is swallowed silently, and a plain std::exception is shown
// like the program's own errors.
TEST_F(ErrorBoxTest, MessageGetsAFullStopEvenAfterOneAndEAbortShowsNothing) {
  bool rest = false;
  Application().Guard([&] {
    throw EMCIDeviceError(QStringLiteral("No MCI device open"));
    rest = true;  // never reached
  });
  Application().Guard([] { throw EInvalidOperation(QStringLiteral("Ends with a stop.")); });
  Application().Guard([] { throw EAbort(); });
  Application().Guard([] { throw std::runtime_error("from a library"); });
  EXPECT_FALSE(rest);
  EXPECT_EQ(texts, QStringList({"No MCI device open.", "Ends with a stop..", "from a library."}));
  EXPECT_EQ(captions, QStringList({"Norrick ", "Norrick ", "Norrick "}));
}

TEST_F(ErrorBoxTest, ClickOnAnEmptyDeckShowsTheErrorAndChangesNothing) {
  // The form is built on the engine, so the engine is declared first and destroyed last.
  audio::Engine engine{std::make_unique<SilentDevice>()};
  TMainForm form{engine};
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  for (TMMSpeedButton* b : {form.MMSpeedButton1, form.MMSpeedButton2, form.MMSpeedButton10})
    QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(texts, QStringList({"No MCI device open.", "No MCI device open.", "No MCI device open."}));
  // Grey lamp and stopped timer are the start-up state: the error left the handler before it
  // touched either.
  EXPECT_EQ(form.Cart1LED->Color(), clGray);
  EXPECT_FALSE(form.Play1Timer->Enabled());
}

// A plain TEST without the fixture, so no hook is set and Guard opens the real message box.
TEST(ErrorBoxWindow, IsAModalStopBoxWithOneOkButtonUnderTheTitle) {
  Application().setTitle(QStringLiteral("Norrick "));
  QMessageBox* seen = nullptr;
  QString text, caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  QTimer::singleShot(0, [&] {
    QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
    seen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(seen, nullptr);
    // The values are copied while the box is up, so the checks after Guard do not depend on the
    // pointer. The click on OK comes last because it ends the modal loop and lets Guard return.
    text = seen->text();
    caption = seen->windowTitle();
    icon = seen->icon();
    buttons = static_cast<int>(seen->buttons().size());
    seen->button(QMessageBox::Ok)->click();
  });
  Application().Guard([] { throw EMCIDeviceError(QStringLiteral("No MCI device open")); });
  EXPECT_EQ(text, QStringLiteral("No MCI device open."));
  EXPECT_EQ(caption, QStringLiteral("Norrick "));
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(buttons, 1);
}

}  // namespace
