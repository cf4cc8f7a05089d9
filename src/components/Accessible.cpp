#include "components/Accessible.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QVariant>

#include "components/AccessibleNames.h"
#include "components/TGauge.h"
#include "components/TMMPanel.h"
#include "components/TMMSpeedButton.h"

namespace {

constexpr char kRoleProperty[] = "accessibleRole";
constexpr std::size_t kMessagesKept = 8;

// True while a modal window other than the widget's own holds the application: no click reaches the
// widget then, and no screen reader's press may either.
bool blockedByModal(const QWidget* widget) {
  const QWidget* modal = QApplication::activeModalWidget();
  return modal && modal != widget->window();
}

// A key as a screen reader reads a key binding: "<mnemonic>;<full path>;<accelerator>", the
// accelerator written with modifiers in angle brackets ("<Shift>F4").
QString acceleratorBinding(const QKeySequence& key) {
  if (key.isEmpty()) return {};
  const QKeyCombination combination = key[0];
  QString text;
  const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
  if (mods & Qt::ControlModifier) text += QStringLiteral("<Control>");
  if (mods & Qt::AltModifier) text += QStringLiteral("<Alt>");
  if (mods & Qt::ShiftModifier) text += QStringLiteral("<Shift>");
  text += QKeySequence(combination.key()).toString(QKeySequence::PortableText);
  return QStringLiteral(";;") + text;
}

class AccessiblePanel : public QAccessibleWidget {
 public:
  explicit AccessiblePanel(TMMPanel* panel) : QAccessibleWidget(panel) {}

  QAccessible::Role role() const override {
    switch (accessibleRole(*panel())) {
      case TPanelRole::Group: return QAccessible::Grouping;
      case TPanelRole::Lamp: return QAccessible::StatusBar;
      case TPanelRole::CartLabel: return QAccessible::StaticText;
      case TPanelRole::Filler: break;
    }
    return QAccessible::Client;
  }

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    // A lamp and a cart label are read as what they show; a blank caption still needs a word.
    const QString shown = panel()->Caption().trimmed();
    switch (accessibleRole(*panel())) {
      case TPanelRole::Group: return panel()->accessibleName();
      case TPanelRole::Lamp: return shown.isEmpty() ? accessible_names::blankLamp() : shown;
      case TPanelRole::CartLabel: return shown.isEmpty() ? accessible_names::blankCart() : shown;
      case TPanelRole::Filler: break;
    }
    // Filler says nothing, not even a caption that is never seen.
    return QString();
  }

  // A lamp and a cart label are shown, never edited: read-only, as Qt's own labels say.
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const TPanelRole r = accessibleRole(*panel());
    if (r == TPanelRole::Lamp || r == TPanelRole::CartLabel) s.readOnly = true;
    return s;
  }

 private:
  TMMPanel* panel() const { return static_cast<TMMPanel*>(widget()); }
};

class AccessibleSpeedButton : public QAccessibleWidget {
 public:
  explicit AccessibleSpeedButton(TMMSpeedButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name:
        return button()->Caption();
      case QAccessible::Description: {
        // The deck it belongs to, then the hint where the button shows one.
        QStringList parts;
        if (!button()->accessibleDescription().isEmpty()) parts << button()->accessibleDescription();
        if (button()->ShowHint() && !button()->Hint().isEmpty()) parts << button()->Hint();
        return parts.join(QStringLiteral(". "));
      }
      default:
        return QAccessibleWidget::text(t);
    }
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.pressed = button()->IsPressed();
    return s;
  }

  // No press while a modal window is open, as no mouse click gets through then: the button offers
  // none, so that a screen reader's press is refused instead of acting behind the modal window.
  QStringList actionNames() const override {
    if (blockedByModal(button())) return {};
    return {pressAction()};
  }

  // The click a mouse makes, posted rather than run here: the answer to the screen reader must not
  // wait for what the click opens (the file chooser, the error box), as Qt's own buttons do.
  void doAction(const QString& action) override {
    if (action != pressAction() || !button()->isEnabled() || blockedByModal(button())) return;
    TMMSpeedButton* target = button();
    // Still enabled, and no modal window opened meanwhile, when the click comes, as a mouse release
    // would find it.
    QMetaObject::invokeMethod(
        target, [target] { if (target->isEnabled() && !blockedByModal(target)) target->Click(); },
        Qt::QueuedConnection);
  }

  // The button's key, which clicks it from anywhere in the window.
  QStringList keyBindingsForAction(const QString& action) const override {
    const QString binding = acceleratorBinding(button()->ShortCut());
    if (action != pressAction() || binding.isEmpty()) return {};
    return {binding};
  }

 private:
  TMMSpeedButton* button() const { return static_cast<TMMSpeedButton*>(widget()); }
};

class AccessibleGauge : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit AccessibleGauge(TGauge* gauge) : QAccessibleWidget(gauge, QAccessible::ProgressBar) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return gauge()->Text();
    return QAccessibleWidget::text(t);
  }

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  // Only the deck moves it.
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    return s;
  }

  // The whole percentage the gauge shows; only the deck moves it.
  QVariant currentValue() const override { return gauge()->PercentDone(); }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  TGauge* gauge() const { return static_cast<TGauge*>(widget()); }
};

// One message of a TSpokenStatus: a notification under the window, with nothing to see or do.
class AccessibleMessage : public QAccessibleObject {
 public:
  explicit AccessibleMessage(QObject* message) : QAccessibleObject(message) {}

  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(object()->parent()->parent());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? object()->objectName() : QString();
  }
  QAccessible::Role role() const override { return QAccessible::Notification; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.readOnly = true;
    return s;
  }
};

QAccessibleInterface* componentInterface(const QString& className, QObject* object) {
  // A message is a plain object whose name is its text, held by its TSpokenStatus.
  if (object && className == QLatin1String("QObject") && qobject_cast<TSpokenStatus*>(object->parent()) &&
      object->parent()->parent())
    return new AccessibleMessage(object);
  if (!object || !object->isWidgetType()) return nullptr;
  if (className == QLatin1String(TMMSpeedButton::staticMetaObject.className()))
    return new AccessibleSpeedButton(static_cast<TMMSpeedButton*>(object));
  if (className == QLatin1String(TMMPanel::staticMetaObject.className()))
    return new AccessiblePanel(static_cast<TMMPanel*>(object));
  if (className == QLatin1String(TGauge::staticMetaObject.className()))
    return new AccessibleGauge(static_cast<TGauge*>(object));
  return nullptr;
}

}  // namespace

void setAccessibleRole(TMMPanel& panel, TPanelRole role) {
  panel.setProperty(kRoleProperty, static_cast<int>(role));
}

TPanelRole accessibleRole(const TMMPanel& panel) {
  const QVariant role = panel.property(kRoleProperty);
  return role.isValid() ? static_cast<TPanelRole>(role.toInt()) : TPanelRole::Filler;
}

void installAccessibleFactory() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(componentInterface);
}

TSpokenStatus::TSpokenStatus(QWidget* window) : QObject(window) {}

void TSpokenStatus::Say(const QString& message) {
  auto* spoken = new QObject(this);
  spoken->setObjectName(message);
  messages_.push_back(spoken);
  while (messages_.size() > kMessagesKept) {
    delete messages_.front();
    messages_.pop_front();
  }
  QAccessibleEvent event(spoken, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&event);
}

// Before any window exists, so that no control is ever given Qt's plain interface first.
Q_COREAPP_STARTUP_FUNCTION(installAccessibleFactory)
