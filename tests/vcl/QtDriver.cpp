/*
 * A 10 ms timer hands each step its dialog from inside that dialog's own event loop, while an
 * application-wide event filter notes matching windows as they show.
 */
#include "QtDriver.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <memory>

TModalDriver::TModalDriver(std::vector<TStep> Steps, int BoundMs) : Steps_(std::move(Steps)) {
  // Context_ owns the timer, so no tick outlives the driver.
  auto* Poll = new QTimer(&Context_);
  auto Clock = std::make_shared<QElapsedTimer>();
  Clock->start();
  QObject::connect(Poll, &QTimer::timeout, &Context_, [this, Clock, BoundMs] {
    QWidget* Modal = QApplication::activeModalWidget();
    // The bound runs from construction, over all steps together.
    if (Clock->elapsed() > BoundMs) {
      TimedOut_ = true;
      if (auto* Dialog = qobject_cast<QDialog*>(Modal)) Dialog->reject();
      return;
    }
    // A dialog gets its step once it is up and has focus, and only once.
    if (!Modal || Modal->property("driven").toBool() || !Modal->isVisible() ||
        static_cast<std::size_t>(Done_) >= Steps_.size())
      return;
    Modal->setProperty("driven", true);
    // Done_ counts before the step runs: of two steps, 0 and 1 run, and at 2 the check above
    // returns.
    Steps_[static_cast<std::size_t>(Done_++)](Modal);
  });
  Poll->start(10);
}

TModalDriver::~TModalDriver() = default;

TShowRecorder::TShowRecorder(QString Title) : Title_(std::move(Title)) { qApp->installEventFilter(this); }

TShowRecorder::~TShowRecorder() { qApp->removeEventFilter(this); }

bool TShowRecorder::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::Show) {
    auto* Widget = qobject_cast<QWidget*>(Watched);
    if (Widget && Widget->isWindow() && Widget->windowTitle() == Title_) {
      // Pushed in pairs, so one index means the same show in both lists.
      Shows.push_back(Widget->frameGeometry());
      IconSizes.push_back(Widget->windowIcon().availableSizes());
    }
  }
  // True would keep the event from its receiver.
  return false;
}
