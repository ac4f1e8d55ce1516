// The chooser's preview as the cursor moves: the program's own form (its
// stored settings, its chooser, its preview of a table) opened in the folder
// this program lies in, as asm2rom opens its own, with COUNT tables written
// there first; then, from the first table, the Down key, sent through the X
// server (XTEST) as a keyboard would, once per further table:
//   preview_bench [COUNT]        (default 1000; run under X, QT_QPA_PLATFORM=xcb)
// A step runs from the key sent to the end of the first paint of the window
// after which the preview shows that step's table (its outcome line, its
// description and its pixels, read back from the widget): the read on the
// preview's thread, the result's way back and the drawing are all inside.
// Prints one line per step ("step ROW MICROSECONDS") and the summary.

#include "Forms.h"
#include "Gui.h"
#include "ImageConversion.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTimer>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace {

// The frame the goal names.
constexpr qint64 kFrameUs = 16000;
// A step that takes this long has hung.
constexpr int kStepBoundMs = 5000;

// Knows when the window has finished a paint that drew the watched widget:
// the paint runs inside the delivery of one event (the window's update
// request), which has then also handed the pixels to the window system.
class TTimedApplication : public QApplication {
public:
  using QApplication::QApplication;
  QWidget* Watched = nullptr;
  bool Quiet = false;  // paints of our own (reading the pixels back) are not the program's
  std::function<void()> AfterPaint;

  bool notify(QObject* Receiver, QEvent* Event) override {
    if (Receiver == Watched && Event->type() == QEvent::Paint && !Quiet) Painted_ = true;
    ++Depth_;
    const bool Done = QApplication::notify(Receiver, Event);
    --Depth_;
    if (Depth_ == 0 && Painted_) {
      Painted_ = false;
      if (AfterPaint) AfterPaint();
    }
    return Done;
  }

private:
  int Depth_ = 0;
  bool Painted_ = false;
};

// Tables as users have them, each a picture of its own so that no step can
// be taken for the one before: mostly 8x8 sprites, some 16 pixels wide,
// 16x16 icons and 32-row tables (drawn whole, as confirming one asks to
// convert all of its rows; one in five converted with --all, drawn from its
// C), a row that is a name, 8x8 sprites converted before, and one that is
// refused.
void WriteTables(const std::string& Folder, int Count) {
  std::vector<std::string> Convert, ConvertAll;
  for (int I = 0; I < Count; ++I) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "table%04d.asm", I);
    const std::string Path = Folder + "/" + Name;
    const auto Byte = [I](int Row) {
      const unsigned Mixed = static_cast<unsigned>(I + 1) * 2654435761u >> static_cast<unsigned>(Row % 24);
      return Row == 0 ? (I & 0xFF) : Row == 1 ? (I >> 8) : static_cast<int>(Mixed & 0xFF);
    };
    const auto Lines = [&](const char* Title, int Rows, int Bytes) {
      std::string Text = Title;
      char Line[64];
      for (int Row = 0; Row < Rows; ++Row) {
        if (I % 50 == 19 && Row == 4) {
          Text += "  db ROW_MIDDLE\n";
          continue;
        }
        std::snprintf(Line, sizeof Line, Bytes == 1 ? "  db 0x%02X\n" : "  db 0x%02X, 0x%02X\n", Byte(Row),
                      Byte(Row + 16));
        Text += Line;
      }
      return Text;
    };
    std::string Text;
    if (I % 100 == 37) Text = "; too short\n  db 0x3C\n  nop\n";
    else if (I % 20 == 3) Text = Lines("; 16x16 icon\n", 16, 2);
    else if (I % 20 == 16) Text = Lines("; 32 rows\n", 32, 1);
    else if (I % 10 == 8) Text = Lines("; 16x8\n", 8, 2);
    else Text = Lines("; 8x8 sprite\n", 8, 1);
    std::ofstream(Path, std::ios::binary) << Text;
    if (I % 100 == 3 || I % 100 == 16) ConvertAll.push_back(Path);
    else if (I % 100 == 71) Convert.push_back(Path);
  }
  for (const std::string& Path : Convert) ConvertImageFile(Path);
  TTableStyle All;
  All.All = true;
  for (const std::string& Path : ConvertAll) ConvertImageFile(Path, All);
}

// The lit pixels of View's picture, as '#' and '.', at the scale it chose.
std::vector<std::string> DrawnRows(QWidget* View, std::size_t Width, std::size_t Height) {
  std::vector<std::string> Rows;
  if (Width == 0 || Height == 0) return Rows;
  const QImage Image = View->grab().toImage();
  const QColor Lit = View->palette().color(QPalette::Text);
  const int W = static_cast<int>(Width), H = static_cast<int>(Height);
  const int Side = std::max(1, std::min(View->width() / W, View->height() / H));
  const int Left = (View->width() - Side * W) / 2, Top = std::max(0, (View->height() - Side * H) / 2);
  for (int Y = 0; Y < H && Top + Y * Side < View->height(); ++Y) {
    std::string Row;
    for (int X = 0; X < W; ++X)
      Row += Image.pixelColor(Left + X * Side + Side / 2, Top + Y * Side + Side / 2) == Lit ? '#' : '.';
    Rows.push_back(Row);
  }
  return Rows;
}

// What DrawnRows reads from a picture of Preview; a row that cannot be drawn
// (hatched) as '?', which matches anything.
std::vector<std::string> ExpectedRows(const TFilePreview& Preview) {
  std::vector<std::string> Rows;
  for (const TPreviewRow& Row : Preview.Rows) {
    std::string Pixels(Preview.Width, Row.NotDrawn.empty() ? '.' : '?');
    if (Row.NotDrawn.empty())
      for (std::size_t X = 0; X < Row.Bytes.size() * 8 && X < Preview.Width; ++X)
        if ((Row.Bytes[X / 8] >> (7 - X % 8)) & 1) Pixels[X] = '#';
    Rows.push_back(Pixels);
  }
  return Rows;
}

bool RowsMatch(const std::vector<std::string>& Drawn, const std::vector<std::string>& Expected) {
  if (Drawn.size() > Expected.size()) return false;
  for (std::size_t Y = 0; Y < Drawn.size(); ++Y)
    for (std::size_t X = 0; X < Drawn[Y].size(); ++X)
      if (Expected[Y][X] != '?' && Expected[Y][X] != Drawn[Y][X]) return false;
  return !Expected.empty() || Drawn.empty();
}

// The keyboard, as another client of the X server: XTEST's fake key events
// (the library is loaded by name; only its run-time part is installed).
class TKeyboard {
public:
  TKeyboard() : Display_(XOpenDisplay(nullptr)) {
    void* Library = dlopen("libXtst.so.6", RTLD_NOW);
    if (Library) Fake_ = reinterpret_cast<TFake>(dlsym(Library, "XTestFakeKeyEvent"));
    if (!Display_ || !Fake_) {
      std::fprintf(stderr, "preview_bench: cannot send keys: %s\n", Display_ ? "no libXtst.so.6" : "no X display");
      std::exit(2);
    }
  }
  void Focus(WId Id) {
    XSetInputFocus(Display_, static_cast<::Window>(Id), RevertToParent, CurrentTime);
    XSync(Display_, False);
  }
  void Press(KeySym Key) {
    const unsigned Code = XKeysymToKeycode(Display_, Key);
    Fake_(Display_, Code, True, 0);
    Fake_(Display_, Code, False, 0);
    XFlush(Display_);
  }

private:
  using TFake = int (*)(::Display*, unsigned, int, unsigned long);
  ::Display* Display_;
  TFake Fake_ = nullptr;
};

class TCursorRun {
public:
  TCursorRun(TTimedApplication& App, std::string Folder, int Count)
      : App_(App), Folder_(std::move(Folder)), Count_(Count) {}

  void Start() { Wait(); }
  const std::vector<qint64>& Steps() const { return StepsUs_; }
  // What the previews show, so that a figure is read against what was drawn.
  void PrintTables() const {
    int Drawn = 0, Larger = 0, Hatched = 0, Already = 0;
    for (const TFilePreview& Preview : Expected_) {
      if (Preview.Rows.empty()) continue;
      ++Drawn;
      Larger += Preview.Width > 8 || Preview.Height > 8;
      Already += Preview.Outcome == "already converted";
      Hatched += std::any_of(Preview.Rows.begin(), Preview.Rows.end(),
                             [](const TPreviewRow& Row) { return !Row.NotDrawn.empty(); });
    }
    std::printf("tables %zu pictures %d larger_than_8x8 %d with_a_row_not_drawn %d already_converted %d\n",
                Expected_.size(), Drawn, Larger, Hatched, Already);
  }
  bool Failed() const { return Failed_; }

private:
  QWidget* Modal() const { return QApplication::activeModalWidget(); }

  // Until the chooser is up and lists every table, with keys going to it.
  void Wait() {
    QWidget* Dialog = Modal();
    QAbstractItemView* View = nullptr;
    if (Dialog)
      for (auto* Each : Dialog->findChildren<QAbstractItemView*>())
        if (Each->isVisible() && (Each->objectName() == "treeView" || Each->objectName() == "listView")) View = Each;
    if (!View || !Dialog->windowHandle() || !Dialog->windowHandle()->isExposed() ||
        View->model()->rowCount(View->rootIndex()) < Count_) {
      QTimer::singleShot(10, &App_, [this] { Wait(); });
      return;
    }
    View_ = View;
    if (View->model()->rowCount(View->rootIndex()) > Count_) return Fail("the folder lists more than the tables");
    Picture_ = Dialog->findChild<QWidget*>(QStringLiteral("previewPicture"));
    Outcome_ = Dialog->findChild<QLabel*>(QStringLiteral("previewOutcome"));
    if (!Picture_ || !Outcome_) return Fail("the chooser has no preview");
    for (int Row = static_cast<int>(Expected_.size()); Row < Count_; ++Row) {
      const QString Name = View->model()->index(Row, 0, View->rootIndex()).data().toString();
      Expected_.push_back(PreviewTable(Folder_ + "/" + Name.toStdString()));
    }
    if (Dialog != QApplication::activeWindow()) {
      Keyboard_.Focus(Dialog->winId());
      QTimer::singleShot(10, &App_, [this] { Wait(); });
      return;
    }
    // The list takes the keys with the cursor on the first table, as after a
    // Tab into it; the steps begin once that table is shown.
    View->setFocus();
    View->selectionModel()->setCurrentIndex(View->model()->index(0, 0, View->rootIndex()),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Row_ = 0;
    Bound_.setSingleShot(true);
    QObject::connect(&Bound_, &QTimer::timeout, &App_, [this] { Fail("the preview did not show the table"); });
    Bound_.start(kStepBoundMs);
    WaitForFirst();
  }

  void WaitForFirst() {
    if (Failed_) return;
    if (!Shows(0)) {
      QTimer::singleShot(10, &App_, [this] { WaitForFirst(); });
      return;
    }
    Bound_.stop();
    App_.Watched = Picture_;
    App_.AfterPaint = [this] { Painted(); };
    Step();
  }

  void Step() {
    ++Row_;
    Pending_ = true;
    Bound_.start(kStepBoundMs);
    Clock_.start();
    Keyboard_.Press(XK_Down);
  }

  void Painted() {
    if (!Pending_) return;
    const qint64 Us = Clock_.nsecsElapsed() / 1000;
    if (!Shows(Row_)) return;
    Pending_ = false;
    Bound_.stop();
    StepsUs_.push_back(Us);
    std::printf("step %d %lld\n", Row_, static_cast<long long>(Us));
    if (Row_ + 1 < Count_) QTimer::singleShot(0, &App_, [this] { Step(); });
    else QTimer::singleShot(0, &App_, [this] { Keyboard_.Press(XK_Escape); });
  }

  // The cursor on Row, and the preview showing that row's table.
  bool Shows(int Row) {
    const TFilePreview& Expected = Expected_[static_cast<std::size_t>(Row)];
    if (View_->currentIndex().row() != Row) return false;
    if (Outcome_->text().toStdString() != Expected.Outcome) return false;
    if (Picture_->accessibleDescription().toStdString() != Expected.Description) return false;
    App_.Quiet = true;
    const auto Drawn = DrawnRows(Picture_, Expected.Width, Expected.Height);
    App_.Quiet = false;
    return RowsMatch(Drawn, ExpectedRows(Expected));
  }

  void Fail(const char* What) {
    if (Failed_) return;
    std::fprintf(stderr, "preview_bench: step %d: %s (cursor on row %d, the line says \"%s\")\n", Row_, What,
                 View_ ? View_->currentIndex().row() : -1, Outcome_ ? qPrintable(Outcome_->text()) : "");
    if (Picture_ && Row_ >= 0) {
      const TFilePreview& Expected = Expected_[static_cast<std::size_t>(Row_)];
      std::fprintf(stderr, "expected \"%s\", described \"%s\"; picture %dx%d; expected rows, drawn rows:\n",
                   Expected.Description.c_str(), qPrintable(Picture_->accessibleDescription()), Picture_->width(),
                   Picture_->height());
      const auto Drawn = DrawnRows(Picture_, Expected.Width, Expected.Height);
      const auto Rows = ExpectedRows(Expected);
      for (std::size_t Y = 0; Y < Rows.size(); ++Y)
        std::fprintf(stderr, "  %s  %s\n", Rows[Y].c_str(), Y < Drawn.size() ? Drawn[Y].c_str() : "");
    }
    Failed_ = true;
    App_.AfterPaint = nullptr;
    if (QWidget* Dialog = Modal()) Dialog->close();
  }

  TTimedApplication& App_;
  std::string Folder_;
  int Count_;
  TKeyboard Keyboard_;
  QAbstractItemView* View_ = nullptr;
  QWidget* Picture_ = nullptr;
  QLabel* Outcome_ = nullptr;
  std::vector<TFilePreview> Expected_;
  std::vector<qint64> StepsUs_;
  QElapsedTimer Clock_;
  QTimer Bound_;
  int Row_ = -1;
  bool Pending_ = false;
  bool Failed_ = false;
};

qint64 Percentile(std::vector<qint64> Values, double Fraction) {
  std::sort(Values.begin(), Values.end());
  const auto At = static_cast<std::size_t>(Fraction * static_cast<double>(Values.size() - 1) + 0.5);
  return Values[At];
}

}  // namespace

int main(int Argc, char** Argv) {
  const int Count = Argc > 1 ? std::atoi(Argv[1]) : 1000;
  if (Count < 2) {
    std::fprintf(stderr, "usage: %s [COUNT]\n", Argv[0]);
    return 2;
  }
  // As the program's own start has it.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  TTimedApplication App(Argc, Argv);
  const std::string Exe = QCoreApplication::applicationFilePath().toStdString();
  const std::string Folder = Exe.substr(0, Exe.rfind('/'));
  WriteTables(Folder, Count);

  TCursorRun Run(App, Folder, Count);
  QTimer::singleShot(0, &App, [&Run] { Run.Start(); });
  // The form opens its chooser in the program's folder and returns once it is closed.
  Application->Initialize();
  Application->CreateForm(Form1);
  if (Run.Failed() || Run.Steps().size() != static_cast<std::size_t>(Count - 1)) {
    std::fprintf(stderr, "preview_bench: %zu of %d steps done\n", Run.Steps().size(), Count - 1);
    return 1;
  }
  Run.PrintTables();
  const auto& Steps = Run.Steps();
  const auto Over = std::count_if(Steps.begin(), Steps.end(), [](qint64 Us) { return Us > kFrameUs; });
  std::printf("steps %zu median_ms %.2f p90_ms %.2f max_ms %.2f over_16ms %ld\n", Steps.size(),
              static_cast<double>(Percentile(Steps, 0.5)) / 1000, static_cast<double>(Percentile(Steps, 0.9)) / 1000,
              static_cast<double>(*std::max_element(Steps.begin(), Steps.end())) / 1000, static_cast<long>(Over));
  return 0;
}
