#include "ChooserAccess.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QEvent>
#include <QDialog>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace vcl::backend {

namespace {

constexpr int FrameWidth = 2;

// Qt's own description of a list box, but named by its label (QAccessibleWidget
// reads the label that has the list as its buddy) and valued by its text.
class TLabelledListAccessible : public QAccessibleWidget {
public:
  explicit TLabelledListAccessible(QComboBox* List) : QAccessibleWidget(List, QAccessible::ComboBox) {}

  QString text(QAccessible::Text Kind) const override {
    if (Kind == QAccessible::Name) {
      const QString Label = QAccessibleWidget::text(Kind);
      if (!Label.isEmpty()) return Label;
    }
    if (Kind == QAccessible::Name || Kind == QAccessible::Value)
      return List()->isEditable() ? List()->lineEdit()->text() : List()->currentText();
    return QAccessibleWidget::text(Kind);
  }

  int childCount() const override { return List()->isEditable() ? 2 : 1; }

  QAccessibleInterface* child(int Index) const override {
    if (Index == 0) return QAccessible::queryAccessibleInterface(List()->view());
    if (Index == 1 && List()->isEditable()) return QAccessible::queryAccessibleInterface(List()->lineEdit());
    return nullptr;
  }

  int indexOfChild(const QAccessibleInterface* Child) const override {
    if (Child->object() == List()->view()) return 0;
    if (List()->isEditable() && Child->object() == List()->lineEdit()) return 1;
    return -1;
  }

  QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }

  void doAction(const QString& Action) override {
    if (Action != showMenuAction() && Action != pressAction()) return;
    if (List()->view()->isVisible()) List()->hidePopup();
    else List()->showPopup();
  }

  QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
  QComboBox* List() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* DescribeList(const QString&, QObject* Object) {
  auto* List = qobject_cast<QComboBox*>(Object);
  return List ? new TLabelledListAccessible(List) : nullptr;
}

double Luminance(const QColor& Color) {
  const auto Linear = [](float Channel) {
    return Channel <= 0.04045f ? Channel / 12.92 : std::pow((Channel + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * Linear(Color.redF()) + 0.7152 * Linear(Color.greenF()) + 0.0722 * Linear(Color.blueF());
}

// The highlight colour where it stands out from the window at 3:1 (what the
// accessibility guidelines ask of a focus indicator), else the text colour.
QColor Ink(const QPalette& Palette) {
  const QColor Highlight = Palette.color(QPalette::Active, QPalette::Highlight);
  const double A = Luminance(Highlight), B = Luminance(Palette.color(QPalette::Active, QPalette::Window));
  const double Contrast = (std::max(A, B) + 0.05) / (std::min(A, B) + 0.05);
  return Contrast >= 3 ? Highlight : Palette.color(QPalette::Active, QPalette::WindowText);
}

// Where the frame goes: around the control and above it (an opaque control,
// such as the side bar, would hide a frame put under it), as wide as it is.
class TAboveStyle : public QProxyStyle {
public:
  int styleHint(StyleHint Hint, const QStyleOption* Option, const QWidget* Widget,
                QStyleHintReturn* Return) const override {
    if (Hint == SH_FocusFrame_AboveWidget) return 1;
    return QProxyStyle::styleHint(Hint, Option, Widget, Return);
  }
  int pixelMetric(PixelMetric Metric, const QStyleOption* Option, const QWidget* Widget) const override {
    if (Metric == PM_FocusFrameHMargin || Metric == PM_FocusFrameVMargin) return FrameWidth;
    return QProxyStyle::pixelMetric(Metric, Option, Widget);
  }
};

// Qt's styles frame the keyboard focus on some controls only: Fusion tints a
// focused tool button faintly (under 2:1 against the window) and leaves the
// side bar as it was. This frame is drawn the same on all. A QFocusFrame
// follows its control and is left out of what screen readers see.
class TKeyboardFocusFrame : public QFocusFrame {
public:
  explicit TKeyboardFocusFrame(QWidget* Parent) : QFocusFrame(Parent) {
    auto* Placement = new TAboveStyle;
    Placement->setParent(this);
    setStyle(Placement);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    if (!widget()) return;
    QPainter Painter(this);
    Painter.setRenderHint(QPainter::Antialiasing);
    const qreal Width = FrameWidth;
    Painter.setPen(QPen(Ink(palette()), Width));
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRoundedRect(QRectF(rect()).adjusted(Width / 2, Width / 2, -Width / 2, -Width / 2), 3, 3);
  }
};

// Puts the frame on a watched control while the keyboard holds the focus
// there; a click frames nothing. (The frame's own filter on its control comes
// and goes with the control, so the watching is done by another object.)
class TFocusWatcher : public QObject {
public:
  explicit TFocusWatcher(QWidget* Window) : QObject(Window), Frame_(new TKeyboardFocusFrame(Window)) {}

  void Watch(QWidget* Control) { Control->installEventFilter(this); }

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(Event)->reason() != Qt::MouseFocusReason)
      Frame_->setWidget(static_cast<QWidget*>(Watched));
    else if (Event->type() == QEvent::FocusOut && Frame_->widget() == Watched) Frame_->setWidget(nullptr);
    return false;
  }

private:
  TKeyboardFocusFrame* Frame_;
};

void TieLabel(QDialog& Dialog, const char* Label, const char* List) {
  auto* Text = Dialog.findChild<QLabel*>(QLatin1String(Label));
  auto* Box = Dialog.findChild<QComboBox*>(QLatin1String(List));
  if (Text && Box) Text->setBuddy(Box);
}

}  // namespace

void NameListsByTheirLabels() {
  static const bool Installed = [] {
    QAccessible::installFactory(DescribeList);
    return true;
  }();
  (void)Installed;
}

void MakeChooserAccessible(QDialog& Dialog) {
  TieLabel(Dialog, "lookInLabel", "lookInCombo");
  TieLabel(Dialog, "fileTypeLabel", "fileTypeCombo");
  auto* Watcher = new TFocusWatcher(&Dialog);
  for (const char* Name :
       {"backButton", "forwardButton", "toParentButton", "newFolderButton", "listModeButton", "detailModeButton"}) {
    if (auto* Button = Dialog.findChild<QToolButton*>(QLatin1String(Name))) Watcher->Watch(Button);
  }
  if (auto* SideBar = Dialog.findChild<QAbstractItemView*>(QStringLiteral("sidebar"))) Watcher->Watch(SideBar);
}

}  // namespace vcl::backend
