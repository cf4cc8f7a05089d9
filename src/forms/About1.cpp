/*
 * Builds the about window once, with every control at a fixed place, and then only shows and hides
 * it. A showing places the window and runs its own event loop until the OK button or the close box
 * calls done(), whose number becomes the result. Hiding on the way out records the position, which
 * the next showing reads back. Escape is swallowed, so it does not end the loop.
 */
#include "forms/About1.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QKeyEvent>

#include "components/Graphics.h"
#include "desktop/Fonts.h"
#include "desktop/Placement.h"
#include "forms/ScreenReader.h"
#include "resources/Images.h"

TAboutBox* AboutBox = nullptr;

namespace {

// The font has to be set before adjustSize(), which measures the text with it; the parent owns the
// label.
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, QPoint at, const QFont& font,
                  TColor color) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setFont(font);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, toQColor(color));
  label->setPalette(pal);
  label->move(at);
  label->adjustSize();
  return label;
}

const char* const kNotes[] = {
    "Norrick is given free of charge to the broadcast industry.",
    "Use it and pass it on freely, but never sell it.",
    "It comes without technical support.",
    "Please tell us how you like it.",
    "We are always glad to hear from our users.",
    "It plays on a PC with Linux and a sound card.",
    "",
    "Velmar also makes commercial software for broadcast",
    "and production use: playout, logging and editing",
    "systems for stations large and small.",
    "Get in touch to hear more.",
};

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowModality(Qt::ApplicationModal);
  setFont(fonts::sansSerif(11));
  // The controls stand at absolute coordinates without a layout, so the window may not change
  // size.
  setFixedSize(361, 366);

  const TColor windowText = fromQColor(systemColor(SystemColor::clWindowText));

  Panel1 = new TMMPanel(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(36, 8, 281, 161);
  Panel1->setColor(fromQColor(systemColor(SystemColor::clBtnFace)));
  Panel1->setCaption(QString());
  Panel1->setFocusPolicy(Qt::NoFocus);
  // An engraved groove: one lowered ring, then one raised.
  TBevel& groove = Panel1->Bevel();
  groove.setOuterLightColor(systemColor(SystemColor::clBtnHighlight));
  groove.setOuterShadowColor(systemColor(SystemColor::clBtnShadow));
  groove.setInnerLightColor(systemColor(SystemColor::clBtnHighlight));
  groove.setInnerShadowColor(systemColor(SystemColor::clBtnShadow));
  groove.setBevelOuter(TBevelCut::bvLowered);
  groove.setBevelOuterWidth(1);
  groove.setBevelInner(TBevelCut::bvRaised);
  groove.setBevelInnerWidth(1);

  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProgramIcon->setGeometry(16, 10, 65, 57);
  ProgramIcon->setPixmap(QPixmap::fromImage(images::aboutPicture()));
  // Stretches the picture to the label's 65 by 57, whatever its own size.
  ProgramIcon->setScaledContents(true);

  const QFont title = fonts::sansSerif(16, true, true);
  ProductName = makeLabel(Panel1, QStringLiteral("ProductName"), QStringLiteral("Norrick"), {118, 16}, title, clRed);
  Version = makeLabel(Panel1, QStringLiteral("Version"), QStringLiteral("Cart Machine"), {114, 38}, title, clRed);
  Copyright = makeLabel(Panel1, QStringLiteral("Copyright"), QStringLiteral("Copyright \u00A9 2026 Velmar"),
                        {66, 102}, font(), windowText);
  Comments = makeLabel(Panel1, QStringLiteral("Comments"), QStringLiteral("Velmar Broadcast Software"), {46, 120},
                       font(), windowText);
  // makeLabel() sized the label for a single line. With wrapping on and the width fixed at 181,
  // the second adjustSize() works out the height again.
  Comments->setWordWrap(true);
  Comments->setFixedWidth(181);
  Comments->adjustSize();
  Label1 = makeLabel(Panel1, QStringLiteral("Label1"), QStringLiteral("www.velmar.example"), {86, 138},
                     fonts::sansSerif(13, true, true), clBlack);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(149, 336, 75, 25);
  OKButton->setDefault(true);
  OKButton->setAutoDefault(false);
  // done() hides the window and ends exec(), so ShowModal() returns 1.
  connect(OKButton, &QPushButton::clicked, this, [this] { done(mrOk); });

  Memo1 = new TMemo(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(14, 182, 323, 151);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without this, Tab would type into the memo and the keyboard could not leave it that way.
  Memo1->setTabChangesFocus(true);
  QPalette memoPalette = Memo1->palette();
  memoPalette.setColor(QPalette::Base, systemColor(SystemColor::clWindow));
  Memo1->setPalette(memoPalette);
  QStringList notes;
  // The empty entry in the list becomes a blank line between the two paragraphs.
  for (const char* line : kNotes) notes << QString::fromUtf8(line);
  Memo1->setPlainText(notes.join(QLatin1Char('\n')));

  setTabOrder(OKButton, Memo1);
  describeForScreenReaders(*this);
}

int TAboutBox::ShowModal() {
  // Empty until the window has been hidden once. If it was dragged to 200, 150 and closed there,
  // hideEvent() stored that point and the next showing moves back to it before exec().
  if (leftAt_)
    move(*leftAt_);
  else
    centreOnScreen(*this);
  return exec();
}

void TAboutBox::hideEvent(QHideEvent* event) {
  // A spontaneous hide comes from the window system, for instance when the window is minimised;
  // only a hide by the program itself, as done() makes, counts as leaving.
  if (!event->spontaneous()) leftAt_ = pos();
  QDialog::hideEvent(event);
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
  // QDialog would answer Escape with reject() and close the window; accepting the key here also
  // keeps it from travelling on to a parent.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TAboutBox::closeEvent(QCloseEvent* event) {
  // QDialog's own handler would end with result 0. Ignoring the event and calling done() gives 2
  // instead, and the window is hidden by done().
  event->ignore();
  done(mrCancel);
}
