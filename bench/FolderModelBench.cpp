// One folder listed under a QTreeView, by the chooser's own listing or by
// QFileSystemModel, on Qt's offscreen platform; what a user waits for:
//   folder_model_bench ours|qfs|none FOLDER
// prints "first_rows_ms settled_ms rows peak_rss_kb": from the listing's start
// to the first rows drawn, to the list complete and idle (the last change of
// the model before it stays quiet for QUIET_MS, default 300), the rows then,
// and the process's peak resident memory. "none" shows the view on an empty
// model: the memory of Qt and the view alone. QFileSystemModel gets the
// style's two icons, as the chooser gives it.

#include "qt/FolderModel.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

namespace {

// Two icons made once, as the chooser's own provider gives them: no theme
// looked up per file.
class TTwoIcons : public QAbstractFileIconProvider {
public:
  TTwoIcons()
      : File_(QApplication::style()->standardIcon(QStyle::SP_FileIcon)),
        Folder_(QApplication::style()->standardIcon(QStyle::SP_DirIcon)) {}
  QIcon icon(IconType Type) const override { return Type == Folder ? Folder_ : File_; }
  QIcon icon(const QFileInfo& Info) const override { return Info.isDir() ? Folder_ : File_; }

private:
  QIcon File_, Folder_;
};

struct TClock {
  QElapsedTimer Started;
  qint64 FirstRowsMs = -1;
  qint64 LastChangeMs = 0;
  bool Complete = false;
};

// Stops the event loop once the model has been complete and quiet for QuietMs.
void WatchModel(QAbstractItemModel& Model, QTreeView& View, TClock& Clock, int QuietMs) {
  auto Changed = [&Clock] { Clock.LastChangeMs = Clock.Started.elapsed(); };
  QObject::connect(&Model, &QAbstractItemModel::rowsInserted, &View, [&, Changed] {
    Changed();
    if (Clock.FirstRowsMs >= 0 || View.model()->rowCount(View.rootIndex()) == 0) return;
    // Drawn now, with every call the first screenful makes to the model.
    View.viewport()->repaint();
    Clock.FirstRowsMs = Clock.Started.elapsed();
  });
  QObject::connect(&Model, &QAbstractItemModel::dataChanged, &View, Changed);
  QObject::connect(&Model, &QAbstractItemModel::layoutChanged, &View, Changed);
  QObject::connect(&Model, &QAbstractItemModel::rowsRemoved, &View, Changed);
  auto* Poll = new QTimer(&View);
  QObject::connect(Poll, &QTimer::timeout, &View, [&Clock, QuietMs] {
    if (Clock.Complete && Clock.Started.elapsed() - Clock.LastChangeMs >= QuietMs) QCoreApplication::quit();
  });
  Poll->start(20);
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc != 3) {
    std::fprintf(stderr, "usage: %s ours|qfs|none FOLDER\n", Argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(Argc, Argv);
  const QString Which = QString::fromLocal8Bit(Argv[1]);
  const QString Folder = QString::fromLocal8Bit(Argv[2]);
  const int QuietMs = qEnvironmentVariableIsSet("QUIET_MS") ? qEnvironmentVariableIntValue("QUIET_MS") : 300;

  QTreeView View;
  View.setUniformRowHeights(true);
  View.setRootIsDecorated(false);
  View.setSortingEnabled(true);
  View.header()->setSortIndicator(0, Qt::AscendingOrder);
  View.resize(800, 600);
  View.show();
  // The style's two icons made before the clock starts, for every model alike
  // (the program's style draws them; Fusion reads them from image files).
  TTwoIcons Icons;
  QCoreApplication::processEvents();

  TClock Clock;
  vcl::backend::TFolderModel Ours;
  QFileSystemModel Theirs;
  QStandardItemModel Empty;
  if (Which == QLatin1String("ours")) {
    View.setModel(&Ours);
    WatchModel(Ours, View, Clock, QuietMs);
    QObject::connect(&Ours, &vcl::backend::TFolderModel::FolderListed, &View, [&] {
      Clock.Complete = true;
      Clock.LastChangeMs = Clock.Started.elapsed();
    });
    QObject::connect(&Ours, &vcl::backend::TFolderModel::ListingFailed, &View, [](const QString& Reason) {
      std::fprintf(stderr, "cannot list: %s\n", qPrintable(Reason));
      std::exit(1);
    });
    Clock.Started.start();
    Ours.SetFolder(Folder);
  } else if (Which == QLatin1String("qfs")) {
    Theirs.setIconProvider(&Icons);
    View.setModel(&Theirs);
    WatchModel(Theirs, View, Clock, QuietMs);
    QObject::connect(&Theirs, &QFileSystemModel::directoryLoaded, &View, [&](const QString& Path) {
      if (Path != Folder) return;
      Clock.Complete = true;
      Clock.LastChangeMs = Clock.Started.elapsed();
    });
    Clock.Started.start();
    View.setRootIndex(Theirs.setRootPath(Folder));
  } else {
    View.setModel(&Empty);
    Clock.Started.start();
    Clock.Complete = true;
    WatchModel(Empty, View, Clock, QuietMs);
  }
  App.exec();
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  std::printf("%lld %lld %d %ld\n", static_cast<long long>(Clock.FirstRowsMs),
              static_cast<long long>(Clock.LastChangeMs), View.model()->rowCount(View.rootIndex()), Usage.ru_maxrss);
  return 0;
}
