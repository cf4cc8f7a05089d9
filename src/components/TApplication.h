#pragma once
// The application object: its title, the guard that every event handler runs inside, and the error box.
#include <QString>

#include <functional>

class QWidget;

class TApplication {
 public:
  static TApplication& instance();

  // The title is the caption of the error box and half of the key by which copies find each other.
  void setTitle(const QString& title);
  const QString& Title() const { return title_; }

  // The window that owns the error box (the main window once it exists).
  void setMainForm(QWidget* form) { mainForm_ = form; }
  QWidget* MainForm() const { return mainForm_; }

  // Runs one event handler. An error that escapes it abandons the rest of the handler and is shown in
  // the error box (EAbort shows nothing); nothing unwinds into Qt's event loop.
  void Guard(const std::function<void()>& handler) noexcept;

  // The error box: the message with "." appended, the title as caption, the stop icon and one OK button.
  void ShowException(const QString& message);

  // Tests answer the error box here instead of a modal window; an empty hook restores the window.
  using ErrorBoxHook = std::function<void(const QString& text, const QString& caption)>;
  void setErrorBoxHook(ErrorBoxHook hook) { errorBoxHook_ = std::move(hook); }

 private:
  TApplication() = default;
  QString title_;
  QWidget* mainForm_ = nullptr;
  ErrorBoxHook errorBoxHook_;
};

inline TApplication& Application() { return TApplication::instance(); }

// Runs an event handler of a component inside the application's guard.
inline void Guarded(const std::function<void()>& handler) { Application().Guard(handler); }
