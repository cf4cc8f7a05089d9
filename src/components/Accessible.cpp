#include "components/Accessible.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QMetaObject>
#include <QVariant>

#include "components/AccessibleNames.h"
#include "components/TGauge.h"
#include "components/TMMPanel.h"
#include "components/TMMSpeedButton.h"

namespace {

constexpr char kRoleProperty[] = "accessibleRole";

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

  QStringList actionNames() const override { return {pressAction()}; }

  // The click a mouse makes, posted rather than run here: the answer to the screen reader must not
  // wait for what the click opens (the file chooser, the error box), as Qt's own buttons do.
  void doAction(const QString& action) override {
    if (action != pressAction() || !button()->isEnabled()) return;
    TMMSpeedButton* target = button();
    // Still enabled when the click comes, as a mouse release would find it.
    QMetaObject::invokeMethod(target, [target] { if (target->isEnabled()) target->Click(); }, Qt::QueuedConnection);
  }

  QStringList keyBindingsForAction(const QString&) const override { return {}; }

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

  // The whole percentage the gauge shows; only the deck moves it.
  QVariant currentValue() const override { return gauge()->PercentDone(); }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  TGauge* gauge() const { return static_cast<TGauge*>(widget()); }
};

QAccessibleInterface* componentInterface(const QString& className, QObject* object) {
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

// Before any window exists, so that no control is ever given Qt's plain interface first.
Q_COREAPP_STARTUP_FUNCTION(installAccessibleFactory)
