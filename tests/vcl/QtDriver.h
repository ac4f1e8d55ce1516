#pragma once

// Drives the real modal dialogs of the Qt backend from inside the test.

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

// Answers the modal dialogs that open while it lives, one Step each, in order.
// A Step gets the dialog once it is the active modal widget. A dialog still
// open when the bound runs out is rejected, so that a failing test ends.
class TModalDriver {
public:
  using TStep = std::function<void(QWidget* Dialog)>;
  explicit TModalDriver(std::vector<TStep> Steps, int BoundMs = 10000);
  ~TModalDriver();

  // How many steps ran; a test checks that every dialog it expected came.
  int StepsDone() const { return Done_; }
  bool TimedOut() const { return TimedOut_; }

private:
  QObject Context_;
  std::vector<TStep> Steps_;
  int Done_ = 0;
  bool TimedOut_ = false;
};

// Records every show of a top-level widget titled Title, with its frame geometry.
class TShowRecorder : public QObject {
public:
  explicit TShowRecorder(QString Title);
  ~TShowRecorder() override;
  std::vector<QRect> Shows;
  std::vector<QList<QSize>> IconSizes;  // of the window icon, at each show

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  QString Title_;
};
