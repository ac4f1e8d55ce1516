#pragma once

// The chooser's preview: the picture of the file under the cursor and a line
// saying what confirming would do. The file is read on a thread of the
// panel's, started only once the panel is shown, so that neither the
// chooser's start nor a file that is slow to read (a FIFO, a network file)
// holds the GUI; a result for a file no longer asked for is dropped.

#include "FilePreview.h"
#include "FolderParts.h"

#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class QLabel;

namespace vcl::backend {

class TPictureView;

class TPreviewPanel : public QWidget {
public:
  using TMake = std::function<TFilePreview(const std::string& FileName)>;
  TPreviewPanel(TMake Make, QWidget* Parent);
  ~TPreviewPanel() override;

  // Shows File (absolute; empty: nothing) once it is read.
  void ShowFile(const QString& File);

protected:
  void showEvent(QShowEvent* Event) override;

private:
  void Read();
  void Take(unsigned Number, const TFilePreview& Preview);

  TMake Make_;
  TPictureView* Picture_;
  QLabel* Outcome_;
  QLabel* Note_;
  QString File_;      // the file asked for last
  bool Read_ = true;  // File_ has been handed to the worker
  std::atomic<unsigned> Asked_{0};
  std::unique_ptr<listing::TWorker> Worker_;  // last: joined before the rest goes
};

}  // namespace vcl::backend
