/*
 * Exceptions escaping a guarded handler become text for ShowException, which passes it to the hook
 * if set, else blocks in a modal box.
 */
#include "components/TApplication.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "components/Exceptions.h"

TApplication& TApplication::instance() {
  static TApplication app;
  return app;
}

void TApplication::setTitle(const QString& title) {
  title_ = title;
}

void TApplication::Guard(const std::function<void()>& handler) noexcept {
  try {
    // The catch clauses below can throw while building or showing the message; without the outer
    // try, noexcept would end the process.
    try {
      handler();
    } catch (const EAbort&) {
      // the silent abort
    } catch (const Exception& e) {
      ShowException(e.Message());
    } catch (const std::exception& e) {
      ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
      ShowException(QStringLiteral("Unknown error"));
    }
  } catch (...) {
    // Showing the error failed too (out of memory): nothing more can be done for this event.
  }
}

void TApplication::ShowException(const QString& message) {
  const QString text = message + QLatin1Char('.');
  if (errorBoxHook_) {
    errorBoxHook_(text, title_);
    return;
  }
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner) owner = mainForm_;
  // exec() runs a nested event loop where the owner may die and delete the box; QPointer then
  // turns null, making the later delete harmless.
  QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Critical, title_, text, QMessageBox::Ok, owner);
  box->setWindowModality(Qt::ApplicationModal);
  box->exec();
  delete box;
}
