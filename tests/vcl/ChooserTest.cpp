// The chooser's handling of what is typed and chosen, in-process through the
// layer's TOpenDialog: the controls are found by the object names Qt's own
// file dialog gives them, so these cases hold the chooser to what users had.

#include "Dialogs.h"
#include "FileTestSupport.h"
#include "Forms.h"
#include "Gui.h"
#include "QtDriver.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QAccessible>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int BoundMs = 5000;

QLineEdit* Field(QWidget* Dialog) { return Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

QPushButton* OpenButton(QWidget* Dialog) {
  auto* Box = Dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  return Box ? Box->button(QDialogButtonBox::Open) : nullptr;
}

// The names the detail view lists, in its order.
std::vector<std::string> Listed(QWidget* Dialog) {
  std::vector<std::string> Names;
  auto* View = Dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!View) return Names;
  const QModelIndex Root = View->rootIndex();
  for (int Row = 0; Row < View->model()->rowCount(Root); ++Row)
    Names.push_back(View->model()->index(Row, 0, Root).data().toString().toStdString());
  return Names;
}

// Waits until the chooser lists exactly Names.
bool Lists(QWidget* Dialog, const std::vector<std::string>& Names) {
  return QTest::qWaitFor([&] { return Listed(Dialog) == Names; }, BoundMs);
}

class Chooser : public ::testing::Test {
protected:
  void SetUp() override {
    Application->Initialize();
    // It looks like a picture, and the file-type database knows no ".asm": typed as a picture.
    WriteBytes(Dir / "table.asm", "\x89PNG\r\n\x1a\n");
    WriteBytes(Dir / "other.inc", "x");
    QDir().mkpath(QString::fromStdString(Dir / "sub"));
    WriteBytes(Dir / "sub/inner.asm", "x");
    Dialog.SetTitle("Select a file");
    Dialog.SetInitialDir(Dir.Path());
    Dialog.SetFilter("asm|*.asm|inc|*.inc|both|*.asm; *.inc");
    Dialog.SetOptions({ofHideReadOnly, ofFileMustExist, ofEnableSizing});
  }

  // Runs the chooser with Steps; the file chosen, or "" when it was cancelled.
  std::string Run(std::vector<TModalDriver::TStep> Steps) {
    const std::size_t Expected = Steps.size();
    TModalDriver Driver(std::move(Steps), BoundMs);
    const bool Chosen = Dialog.Execute();
    EXPECT_EQ(static_cast<std::size_t>(Driver.StepsDone()), Expected);
    EXPECT_FALSE(Driver.TimedOut());
    return Chosen ? Dialog.FileName() : std::string();
  }

  TTempFolder Dir;
  TOpenDialog Dialog{nullptr};
};

// Types Text into the file-name field; presses Open when it is enabled, or
// cancels the chooser when it is not (and says so).
TModalDriver::TStep TypeAndOpen(std::string Text, bool* Refused = nullptr) {
  return [Text, Refused](QWidget* Modal) {
    QLineEdit* Edit = Field(Modal);
    QPushButton* Open = OpenButton(Modal);
    ASSERT_TRUE(Edit && Open);
    Edit->setText(QString::fromStdString(Text));
    if (Refused) *Refused = !Open->isEnabled();
    if (Open->isEnabled()) Open->click();
    else QTest::keyClick(Modal, Qt::Key_Escape);
  };
}

// A typed name is taken as Qt's chooser takes it: in the shown folder, with
// the default suffix when it has no dot, "~" as the home folder; a missing
// one refused, and so is one the list would not show (another filter's, a
// hidden one) or a "$VARIABLE".
TEST_F(Chooser, TakesTypedNamesAsQtsChooserDoes) {
  TTempFolder Home;
  WriteBytes(Home / "home.asm", "x");
  WriteBytes(Dir / "~odd.asm", "x");
  const std::string OldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", Home.Path().c_str(), 1);
  setenv("CHOOSER_TEST_TABLE", (Dir / "sub/inner.asm").c_str(), 1);
  WriteBytes(Dir / "tables.v2.asm", "x");
  WriteBytes(Dir / ".hidden.asm", "x");
  WriteBytes(Dir / "x\"table.asm", "x");
  struct TCase {
    const char* Name;
    std::string Typed, DefaultExt, Chosen;
  } Cases[] = {
      {"bare name", "table.asm", "", Dir / "table.asm"},
      {"default suffix added", "table", "asm", Dir / "table.asm"},
      {"default suffix not added to a dotted name", "tables.v2.asm", "asm", Dir / "tables.v2.asm"},
      {"a file the filter hides refused", "other.inc", "", ""},
      {"a hidden file refused", ".hidden.asm", "", ""},
      {"relative path", "sub/inner.asm", "", Dir / "sub/inner.asm"},
      {"path with ..", "sub/../table.asm", "", Dir / "table.asm"},
      {"absolute path", Dir / "sub/inner.asm", "", Dir / "sub/inner.asm"},
      {"home folder", "~/home.asm", "", Home / "home.asm"},
      {"a file really named ~odd.asm", "~odd.asm", "", Dir / "~odd.asm"},
      {"environment variable not expanded", "$CHOOSER_TEST_TABLE", "", ""},
      {"missing file refused", "missing.asm", "", ""},
      {"missing with suffix refused", "missing", "asm", ""},
      // Clicked in the list, the name stands in the field as it is: not the
      // table.asm its quote would cut it down to.
      {"a name holding a quote", "x\"table.asm", "", Dir / "x\"table.asm"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Dialog.SetDefaultExt(Case.DefaultExt);
    Dialog.SetFileName("");  // else the chooser opens where the last case's file was
    bool Refused = false;
    const std::string Chosen = Run({TypeAndOpen(Case.Typed, &Refused)});
    EXPECT_EQ(QDir::cleanPath(QString::fromStdString(Chosen)).toStdString(), Case.Chosen);
    EXPECT_EQ(Refused, Case.Chosen.empty());
  }
  setenv("HOME", OldHome.c_str(), 1);
  unsetenv("CHOOSER_TEST_TABLE");
}

// A typed folder is entered, not chosen (the field emptied, the chooser open);
// ".." goes up; a name then typed is taken in the folder now shown.
TEST_F(Chooser, EntersATypedFolder) {
  const std::string Chosen = Run({[](QWidget* Modal) {
    Field(Modal)->setText(QStringLiteral("sub"));
    ASSERT_TRUE(OpenButton(Modal)->isEnabled());
    OpenButton(Modal)->click();
    EXPECT_TRUE(Lists(Modal, {"inner.asm"})) << "the folder typed is not shown";
    EXPECT_TRUE(Modal->isVisible());
    EXPECT_EQ(Field(Modal)->text(), QString());
    Field(Modal)->setText(QStringLiteral(".."));
    OpenButton(Modal)->click();
    EXPECT_TRUE(Lists(Modal, {"sub", "table.asm"})) << "\"..\" did not go up";
    Field(Modal)->setText(QStringLiteral("sub/inner"));
    EXPECT_FALSE(OpenButton(Modal)->isEnabled()) << "a name without its suffix, none being set, is offered";
    Field(Modal)->setText(QStringLiteral("sub"));
    OpenButton(Modal)->click();
    ASSERT_TRUE(Lists(Modal, {"inner.asm"}));
    Field(Modal)->setText(QStringLiteral("inner.asm"));
    OpenButton(Modal)->click();
  }});
  EXPECT_EQ(Chosen, Dir / "sub/inner.asm");
}

// A file that went away after its name was typed is refused with Qt's own
// message, in a box titled as the chooser, and the chooser stays open.
TEST_F(Chooser, RefusesAFileGoneMeanwhile) {
  bool StillOpen = false;
  const std::string Chosen = Run({[&](QWidget* Modal) {
                                    Field(Modal)->setText(QStringLiteral("table.asm"));
                                    ASSERT_TRUE(OpenButton(Modal)->isEnabled());
                                    // Removed and pressed at once, once this step has returned (the box
                                    // is the next step's): the chooser has no moment to see it go.
                                    const std::string Table = Dir / "table.asm";
                                    QTimer::singleShot(0, OpenButton(Modal), [Open = OpenButton(Modal), Table] {
                                      std::remove(Table.c_str());
                                      Open->click();
                                    });
                                  },
                                  [&](QWidget* Modal) {
                                    auto* Box = qobject_cast<QMessageBox*>(Modal);
                                    ASSERT_NE(Box, nullptr);
                                    EXPECT_EQ(Box->windowTitle(), "Select a file");
                                    EXPECT_EQ(Box->text().toStdString(),
                                              "table.asm\nFile not found.\nPlease verify the correct "
                                              "file name was given.");
                                    QWidget* Owner = Box->parentWidget();
                                    ASSERT_NE(Owner, nullptr);
                                    Box->accept();
                                    // The chooser is then still open: cancelled here.
                                    QTimer::singleShot(0, Owner, [&StillOpen, Owner] {
                                      StillOpen = Owner->isVisible();
                                      QTest::keyClick(Owner, Qt::Key_Escape);
                                    });
                                  }});
  EXPECT_EQ(Chosen, "");
  EXPECT_TRUE(StillOpen);
}

// The filter chosen decides which files are listed; folders are always listed.
// A file's type is the file-type database's, as in Qt's chooser: by its
// content where the database knows no such name.
TEST_F(Chooser, ListsWhatTheChosenFilterShows) {
  Run({[](QWidget* Modal) {
    EXPECT_TRUE(Lists(Modal, {"sub", "table.asm"}));
    auto* View = Modal->findChild<QTreeView*>(QStringLiteral("treeView"));
    const QModelIndex Type = View->model()->index(1, 2, View->rootIndex());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Type.data().toString() == "PNG image"; }, BoundMs))
        << Type.data().toString().toStdString();
    auto* Types = Modal->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(Types, nullptr);
    EXPECT_EQ(Types->currentText(), "asm");
    // Chosen as a user chooses: Qt's chooser follows the list only then.
    QTest::keyClick(Types, Qt::Key_Down);
    EXPECT_TRUE(Lists(Modal, {"sub", "other.inc"}));
    // Several patterns, split at semicolons and blanks.
    QTest::keyClick(Types, Qt::Key_Down);
    EXPECT_TRUE(Lists(Modal, {"sub", "other.inc", "table.asm"}));
    QTest::keyClick(Types, Qt::Key_Up);
    QTest::keyClick(Types, Qt::Key_Up);
    EXPECT_TRUE(Lists(Modal, {"sub", "table.asm"}));
    QTest::keyClick(Modal, Qt::Key_Escape);
  }});
}

// The field completes a name from the folder shown, and a typed path from the
// folder it names, read as it is typed.
TEST_F(Chooser, CompletesNamesAndTypedPaths) {
  Run({[](QWidget* Modal) {
    QLineEdit* Edit = Field(Modal);
    ASSERT_TRUE(Edit && Edit->completer());
    QCompleter* Completer = Edit->completer();
    EXPECT_TRUE(Lists(Modal, {"sub", "table.asm"}));
    const auto Offers = [&](const QString& Whole) {
      return QTest::qWaitFor(
          [&] {
            Completer->setCompletionPrefix(Edit->text());
            return Completer->completionCount() == 1 && Completer->currentCompletion() == Whole;
          },
          BoundMs);
    };
    QTest::keyClicks(Edit, QStringLiteral("t"));
    EXPECT_TRUE(Offers(QStringLiteral("table.asm"))) << Completer->currentCompletion().toStdString();
    Edit->clear();
    QTest::keyClicks(Edit, QStringLiteral("sub/i"));
    EXPECT_TRUE(Offers(QStringLiteral("sub/inner.asm"))) << Completer->currentCompletion().toStdString();
    qobject_cast<QDialog*>(Modal)->reject();
  }});
}

// A name typed whole and one Return chooses it, with completions offered on
// the way (the popup must not take that Return); Return on a completion picked
// with the arrow keys takes the completion first.
TEST_F(Chooser, OneReturnOpensANameTypedWhole) {
  const std::string Chosen = Run({[](QWidget* Modal) {
    QLineEdit* Edit = Field(Modal);
    ASSERT_TRUE(Edit && Edit->completer());
    EXPECT_TRUE(Lists(Modal, {"sub", "table.asm"}));
    Edit->setFocus();
    QTest::keyClicks(Edit, QStringLiteral("t"));
    QAbstractItemView* Offered = Edit->completer()->popup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Offered->isVisible(); }, BoundMs));
    QTest::keyClicks(Offered, QStringLiteral("able.asm"));
    QTest::keyClick(Offered->isVisible() ? static_cast<QWidget*>(Offered) : Edit, Qt::Key_Return);
  }});
  EXPECT_EQ(Chosen, Dir / "table.asm");
}

}  // namespace

namespace {

QWidget* Picture(QWidget* Dialog) { return Dialog->findChild<QWidget*>(QStringLiteral("previewPicture")); }
QString OutcomeLine(QWidget* Dialog) {
  auto* Label = Dialog->findChild<QLabel*>(QStringLiteral("previewOutcome"));
  return Label ? Label->text() : QStringLiteral("(no preview line)");
}
QString NoteLine(QWidget* Dialog) {
  auto* Label = Dialog->findChild<QLabel*>(QStringLiteral("previewNote"));
  return Label && Label->isVisible() ? Label->text() : QString();
}

// Puts the detail view's cursor on Name, as the arrow keys would.
void PutCursorOn(QWidget* Dialog, const std::string& Name) {
  auto* View = Dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(View, nullptr);
  QModelIndex Found;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (int Row = 0; Row < View->model()->rowCount(View->rootIndex()); ++Row) {
          const QModelIndex Index = View->model()->index(Row, 0, View->rootIndex());
          if (Index.data().toString().toStdString() == Name) Found = Index;
        }
        return Found.isValid();
      },
      BoundMs))
      << Name << " is not listed";
  View->setFocus();
  View->selectionModel()->setCurrentIndex(Found, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The picture as drawn, one string a row: '#' for a pixel in Lit, '.' in
// Unlit, '?' in neither; read back from the widget's own pixels at the scale
// it chose. By default in the colours of the widget's palette.
std::vector<std::string> DrawnRows(QWidget* View, int Width, int Height, QColor Lit = {}, QColor Unlit = {}) {
  const QImage Image = View->grab().toImage();
  if (!Lit.isValid()) Lit = View->palette().color(QPalette::Text);
  if (!Unlit.isValid()) Unlit = View->palette().color(QPalette::Base);
  const int Side = std::min(View->width() / Width, View->height() / Height);
  const int Left = (View->width() - Side * Width) / 2, Top = (View->height() - Side * Height) / 2;
  std::vector<std::string> Rows;
  for (int Y = 0; Y < Height; ++Y) {
    std::string Row;
    for (int X = 0; X < Width; ++X) {
      const QColor Pixel = Image.pixelColor(Left + X * Side + Side / 2, Top + Y * Side + Side / 2);
      Row += Pixel == Lit ? '#' : Pixel == Unlit ? '.' : '?';
    }
    Rows.push_back(Row);
  }
  return Rows;
}

// Whether any of Widget's pixels is in Colour.
bool DrawsIn(QWidget* Widget, const QColor& Colour) {
  const QImage Image = Widget->grab().toImage();
  for (int Y = 0; Y < Image.height(); ++Y)
    for (int X = 0; X < Image.width(); ++X)
      if (Image.pixelColor(X, Y) == Colour) return true;
  return false;
}

// An 8x8 sprite and its picture.
constexpr const char* kSprite =
    "; 8x8 sprite\n  db 0x3C\n  db 0x42\n  db 0xA5\n  db 0xE1\n  db 0xA5\n  db 0x99\n  db 0x42\n  db 0x3C\n";
const std::vector<std::string> kSpriteRows{"..####..", ".#....#.", "#.#..#.#", "###....#",
                                           "#.#..#.#", "#..##..#", ".#....#.", "..####.."};

}  // namespace

// The preview beside the list shows the table under the cursor as the picture
// it is, named and described for screen readers, with the box's words under
// it; a row it cannot draw says why; a FIFO under the cursor is refused and
// the chooser goes on.
TEST_F(Chooser, PreviewsTheTableUnderTheCursor) {
  WriteBytes(Dir / "sprite.asm", kSprite);
  WriteBytes(Dir / "short.asm", "; t\n  db 0x3C\n  nop\n");
  WriteBytes(Dir / "deep.asm", "; t\n  db 1\n  db 2\n  db " + std::string(100000, '(') + "1" + std::string(100000, ')') +
                                   "\n  db 3\n  db 4\n  db 5\n  db 6\n  db 7\n");
  WriteBytes(Dir / "named.asm",
             "; t\n  db ROW_TOP\n  db 0x42\n  db 0xA5\n  db 0x81\n  db 0xA5\n  db 0x99\n  db 0x42\n  db 0x3C\n");
  ASSERT_EQ(mkfifo((Dir / "pipe.asm").c_str(), 0600), 0);
  // Sparse: a table's first line that never ends, as far as a preview reads.
  WriteBytes(Dir / "huge.asm", "; ");
  ASSERT_EQ(truncate((Dir / "huge.asm").c_str(), 1LL << 30), 0);
  Dialog.SetPreviewFile(PreviewTable);
  Run({[](QWidget* Modal) {
    QWidget* View = Picture(Modal);
    ASSERT_NE(View, nullptr);
    QAccessibleInterface* Access = QAccessible::queryAccessibleInterface(View);
    ASSERT_NE(Access, nullptr);
    EXPECT_EQ(Access->role(), QAccessible::Graphic);
    EXPECT_EQ(Access->text(QAccessible::Name), "Preview");

    PutCursorOn(Modal, "sprite.asm");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Access->text(QAccessible::Description) == "8 by 8 pixels, converts"; }, BoundMs))
        << Access->text(QAccessible::Description).toStdString();
    EXPECT_EQ(OutcomeLine(Modal), "converts");
    EXPECT_EQ(DrawnRows(View, 8, 8), kSpriteRows);

    PutCursorOn(Modal, "short.asm");
    EXPECT_TRUE(QTest::qWaitFor([&] { return OutcomeLine(Modal).contains("a table needs nine"); }, BoundMs))
        << OutcomeLine(Modal).toStdString();
    // A refused file is announced by its reason, as the line under the list words it.
    EXPECT_EQ(Access->text(QAccessible::Description).toStdString(),
              "Cannot convert it: it holds 3 lines, but a table needs nine (a first line and eight data lines)");

    PutCursorOn(Modal, "named.asm");
    EXPECT_TRUE(QTest::qWaitFor([&] { return NoteLine(Modal).startsWith("Row 1 cannot be drawn: "); }, BoundMs))
        << NoteLine(Modal).toStdString();
    EXPECT_TRUE(NoteLine(Modal).contains("ROW_TOP"));

    // Typed, not under the cursor: the field's file is shown.
    Field(Modal)->setText(QStringLiteral("sprite.asm"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return OutcomeLine(Modal) == "converts"; }, BoundMs));

    PutCursorOn(Modal, "huge.asm");
    EXPECT_TRUE(QTest::qWaitFor([&] { return OutcomeLine(Modal).startsWith("longer than the 1 MiB"); }, BoundMs))
        << OutcomeLine(Modal).toStdString();

    PutCursorOn(Modal, "pipe.asm");
    EXPECT_TRUE(QTest::qWaitFor([&] { return OutcomeLine(Modal).startsWith("Cannot"); }, BoundMs))
        << OutcomeLine(Modal).toStdString();

    // Typing its name is enough for the preview to read it on its thread,
    // where nothing could catch a crash: refused by its line, the chooser alive.
    Field(Modal)->setText(QStringLiteral("deep.asm"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return OutcomeLine(Modal).contains("deeper than the 256 levels"); }, BoundMs))
        << OutcomeLine(Modal).toStdString();
    EXPECT_TRUE(Access->text(QAccessible::Description).startsWith("Cannot convert it: line 4, "))
        << Access->text(QAccessible::Description).left(200).toStdString();
    QTest::keyClick(Modal, Qt::Key_Escape);
  }});
}

// In the desktop's colours: a dark theme's light text on its dark base, in
// the picture and its outcome line, and the light theme's again once the
// desktop changes back (the chooser is made under the dark one).
TEST_F(Chooser, DrawsThePreviewInTheDesktopsColours) {
  WriteBytes(Dir / "sprite.asm", kSprite);
  Dialog.SetPreviewFile(PreviewTable);
  const QPalette Light = QApplication::palette();
  QPalette Dark = Light;
  Dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x2E));
  Dark.setColor(QPalette::Window, QColor(0x2A, 0x2A, 0x3A));
  Dark.setColor(QPalette::Text, QColor(0xE8, 0xE4, 0xD0));
  Dark.setColor(QPalette::WindowText, QColor(0xE8, 0xE4, 0xD0));
  ASSERT_NE(Dark.color(QPalette::Text), Light.color(QPalette::Text));
  ASSERT_NE(Dark.color(QPalette::Base), Light.color(QPalette::Base));
  QApplication::setPalette(Dark);
  struct TRestore {
    QPalette Palette;
    ~TRestore() { QApplication::setPalette(Palette); }
  } Restore{Light};
  Run({[&](QWidget* Modal) {
    QWidget* View = Picture(Modal);
    auto* Outcome = Modal->findChild<QLabel*>(QStringLiteral("previewOutcome"));
    ASSERT_TRUE(View && Outcome);
    PutCursorOn(Modal, "sprite.asm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return OutcomeLine(Modal) == "converts"; }, BoundMs));
    for (const QPalette& Theme : {Dark, Light}) {
      SCOPED_TRACE(Theme.color(QPalette::Base) == Dark.color(QPalette::Base) ? "dark" : "light");
      QApplication::setPalette(Theme);
      // The change reaches the widgets through the event loop.
      const auto Drawn = [&] {
        return DrawnRows(View, 8, 8, Theme.color(QPalette::Text), Theme.color(QPalette::Base));
      };
      EXPECT_TRUE(QTest::qWaitFor([&] { return Drawn() == kSpriteRows; }, BoundMs))
          << ::testing::PrintToString(Drawn());
      EXPECT_TRUE(QTest::qWaitFor([&] { return DrawsIn(Outcome, Theme.color(QPalette::WindowText)); }, BoundMs));
    }
    QTest::keyClick(Modal, Qt::Key_Escape);
  }});
}

// The file is read off the GUI thread: while a read is held, the chooser
// answers, and once it ends only the last file the cursor came to is read
// and shown (not those it passed over meanwhile).
TEST_F(Chooser, ReadsThePreviewOffTheGuiThread) {
  WriteBytes(Dir / "held.asm", SampleTable());
  WriteBytes(Dir / "passed.asm", SampleTable());
  WriteBytes(Dir / "last.asm", SampleTable());
  std::promise<void> Release;
  std::shared_future<void> Released = Release.get_future().share();
  const std::thread::id Gui = std::this_thread::get_id();
  std::atomic<bool> OnGui{false};
  std::promise<void> Started;
  std::future<void> HasStarted = Started.get_future();
  std::mutex Lock;
  std::vector<std::string> Read;
  Dialog.SetPreviewFile([&, Released](const std::string& Name) {
    TFilePreview Preview;
    {
      const std::lock_guard Hold(Lock);
      Read.push_back(Name.substr(Name.rfind('/') + 1));
    }
    Preview.Outcome = Name.substr(Name.rfind('/') + 1);
    if (Name.ends_with("held.asm")) {
      Started.set_value();
      OnGui = OnGui || std::this_thread::get_id() == Gui;
      // Bounded, so that a chooser that waits here still ends the test.
      Released.wait_for(std::chrono::seconds(3));
      Preview.Outcome = "held";
    }
    return Preview;
  });
  Run({[&](QWidget* Modal) {
    PutCursorOn(Modal, "held.asm");
    EXPECT_FALSE(OnGui) << "the preview was read on the GUI thread";
    EXPECT_NE(OutcomeLine(Modal), "held");
    ASSERT_EQ(HasStarted.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Passed over while the read is held: only the last one is read once it ends.
    PutCursorOn(Modal, "passed.asm");
    PutCursorOn(Modal, "last.asm");
    Release.set_value();
    EXPECT_TRUE(QTest::qWaitFor([&] { return OutcomeLine(Modal) == "last.asm"; }, BoundMs))
        << OutcomeLine(Modal).toStdString();
    QTest::keyClick(Modal, Qt::Key_Escape);
  }});
  const std::lock_guard Hold(Lock);
  EXPECT_EQ(Read, (std::vector<std::string>{"held.asm", "last.asm"}));
}
