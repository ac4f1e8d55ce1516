// The chooser held against the one it replaces: Qt's own QFileDialog (not
// the platform's, with Qt's translations loaded as the program loads them) and
// ours are opened in turn on the same folder, and each row of one table asks
// both the same question. Their answers must be equal, except in the rows
// where ours differs on purpose: those say why and check what ours means to do.
//
// A row is a name, the folder the chooser opens in (under the fixture
// below), and a function that acts on the open chooser the way a user would
// and returns the answer as text; paths in answers read "<dir>" for the
// fixture's folder. Add a row to Rows() below; nothing else is needed.

#include "Backend.h"
#include "qt/ChooserAccess.h"
#include "qt/ChooserDialog.h"
#include "qt/FolderModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QWindow>

#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using vcl::backend::TChooserDialog;

constexpr int BoundMs = 5000;
// How long a chooser may take to answer a key that it answers at all.
constexpr int AnswerMs = 3000;
const QString Title = QStringLiteral("Select a file to convert");
constexpr int TypingPaceMs = 30;

// The folders every row works in, under one temporary folder ("<dir>").
// "many" holds more rows than the first size shows.
void MakeFixture(const QString& Root) {
  const auto Write = [&Root](const QString& Name, qint64 Size) {
    QFile File(Root + QLatin1Char('/') + Name);
    if (!File.open(QIODevice::WriteOnly)) ADD_FAILURE() << "cannot write " << Name.toStdString();
    File.write(QByteArray(Size, 'x'));
    File.flush();
    // One time for every copy, so that the answers on dates compare.
    File.setFileTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), QFileDevice::FileModificationTime);
  };
  for (const char* Folder : {"sprites/sub/deep", "sprites/.hiddendir", "other", "many"})
    QDir(Root).mkpath(QString::fromLatin1(Folder));
  Write(QStringLiteral("sprites/face.asm"), 120);
  Write(QStringLiteral("sprites/faces.asm"), 3000);
  Write(QStringLiteral("sprites/a table with a rather long name.asm"), 10);
  Write(QStringLiteral("sprites/Größe.asm"), 2000000);
  Write(QStringLiteral("sprites/other.inc"), 5);
  Write(QStringLiteral("sprites/.hidden.asm"), 5);
  Write(QStringLiteral("sprites/sub/face.asm"), 7);
  Write(QStringLiteral("sprites/sub/Ünïcödé.asm"), 8);
  for (int I = 1; I <= 40; ++I) Write(QStringLiteral("many/tile%1.asm").arg(I, 2, 10, QLatin1Char('0')), 100 * I);
}

// One chooser under test: Qt's or ours, shown and holding the focus.
class TSubject {
public:
  virtual ~TSubject() = default;
  virtual bool IsOurs() const = 0;
  virtual QStringList Chosen() const = 0;
  QDialog* Dialog = nullptr;
  QString Root;  // "<dir>"

  template <typename T>
  T* Find(const char* Name) const {
    return Dialog->findChild<T*>(QLatin1String(Name));
  }
  QLineEdit* Field() const { return Find<QLineEdit>("fileNameEdit"); }
  QTreeView* Tree() const { return Find<QTreeView>("treeView"); }
  QListView* List() const { return Find<QListView>("listView"); }
  QPushButton* Button(QDialogButtonBox::StandardButton Which) const {
    auto* Box = Find<QDialogButtonBox>("buttonBox");
    return Box ? Box->button(Which) : nullptr;
  }
  // Text with the fixture's folder as "<dir>".
  std::string Plain(QString Text) const { return Text.replace(Root, QStringLiteral("<dir>")).toStdString(); }
  // The folder shown.
  virtual QString Shown() const = 0;
};

class TQtSubject : public TSubject {
public:
  explicit TQtSubject(const QString& Folder) {
    auto* Qt = new QFileDialog(nullptr, Title, Folder);
    Qt->setOption(QFileDialog::DontUseNativeDialog);
    // Ours shows the descriptions alone, as the program's filter words them.
    Qt->setOption(QFileDialog::HideNameFilterDetails);
    Qt->setFileMode(QFileDialog::ExistingFile);
    Qt->setNameFilters({QStringLiteral("asm (*.asm)"), QStringLiteral("inc (*.inc)")});
    Dialog = Qt;
  }
  bool IsOurs() const override { return false; }
  QStringList Chosen() const override { return static_cast<QFileDialog*>(Dialog)->selectedFiles(); }
  QString Shown() const override { return static_cast<QFileDialog*>(Dialog)->directory().absolutePath(); }
};

class TOurSubject : public TSubject {
public:
  explicit TOurSubject(const QString& Folder) {
    auto* Ours = new TChooserDialog(Title, Folder);
    vcl::backend::MakeChooserAccessible(*Ours);
    Ours->SetFileMustExist(true);
    // As the program opens it: with the preview beside the list.
    Ours->SetPreview([](const std::string&) {
      TFilePreview Preview;
      Preview.Outcome = "converts";
      return Preview;
    });
    Ours->SetNameFilters({QStringLiteral("asm"), QStringLiteral("inc")},
                         {{QStringLiteral("*.asm")}, {QStringLiteral("*.inc")}});
    Dialog = Ours;
  }
  bool IsOurs() const override { return true; }
  QStringList Chosen() const override { return static_cast<TChooserDialog*>(Dialog)->SelectedFiles(); }
  QString Shown() const override { return static_cast<TChooserDialog*>(Dialog)->Folder(); }
};

// ---------------------------------------------------------------------------
// What a user does, and how the answers are read.

// Where a key goes: to an open popup (the completions) first, as the window
// system sends it, else to the widget with the focus.
QWidget* KeyTarget() {
  if (QWidget* Popup = QApplication::activePopupWidget()) return Popup->focusWidget() ? Popup->focusWidget() : Popup;
  return QApplication::focusWidget();
}

void Press(Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  QWidget* Target = KeyTarget();
  if (!Target) {
    ADD_FAILURE() << "no widget has the focus";
    return;
  }
  QTest::keyClick(Target, Key, Modifiers);
}

void Type(const QString& Text) {
  for (const QChar Char : Text) {
    QWidget* Target = KeyTarget();
    if (!Target) {
      ADD_FAILURE() << "no widget has the focus";
      return;
    }
    // At a typist's pace, as xdotool types: the choosers read and complete
    // typed paths while the keys come, and what they offer then takes the keys.
    QTest::keyClicks(Target, QString(Char), Qt::NoModifier, TypingPaceMs);
  }
}

// Names with letters no keyboard map here holds are pasted, as a user pastes them.
void Paste(const QString& Text) {
  QGuiApplication::clipboard()->setText(Text);
  Press(Qt::Key_V, Qt::ControlModifier);
  QTest::qWait(TypingPaceMs);
}

// The names a view lists, in its order.
QStringList Listed(QAbstractItemView* View) {
  QStringList Names;
  const QModelIndex Root = View->rootIndex();
  for (int Row = 0; Row < View->model()->rowCount(Root); ++Row)
    Names << View->model()->index(Row, 0, Root).data().toString();
  return Names;
}

// What the folder shows under the filter "*.asm": folders first, then the
// tables, each group in the order a case-insensitive name order gives.
QStringList Expected(const QString& Folder, bool Hidden = false) {
  QDir::Filters Filters = QDir::AllDirs | QDir::NoDotAndDotDot;
  if (Hidden) Filters |= QDir::Hidden;
  QStringList Names = QDir(Folder).entryList(Filters, QDir::Name | QDir::IgnoreCase);
  QDir::Filters FileFilters = QDir::Files;
  if (Hidden) FileFilters |= QDir::Hidden;
  Names += QDir(Folder).entryList({QStringLiteral("*.asm")}, FileFilters, QDir::Name | QDir::IgnoreCase);
  return Names;
}

// Waits until the detail view lists every name Expected gives, in any order.
bool Settled(TSubject& S, const QString& Folder, bool Hidden = false) {
  QStringList Want = Expected(Folder, Hidden);
  Want.sort();
  return QTest::qWaitFor(
      [&] {
        QStringList Have = Listed(S.Tree());
        Have.sort();
        return Have == Want;
      },
      BoundMs);
}

// Answers the message boxes that open while it lives, noting their words.
class TBoxAnswerer {
public:
  TBoxAnswerer() {
    auto* Poll = new QTimer(&Context_);
    QObject::connect(Poll, &QTimer::timeout, &Context_, [this] {
      auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!Box || !Box->isVisible()) return;
      Texts << Box->windowTitle() + QStringLiteral(": ") + Box->text();
      Box->done(QMessageBox::Ok);
    });
    Poll->start(10);
  }
  QStringList Texts;

private:
  QObject Context_;
};

// Return, and what came of it: the files chosen, a box (and whether the
// chooser stayed), or nothing within the bound.
std::string ReturnAnswer(TSubject& S) {
  TBoxAnswerer Boxes;
  Press(Qt::Key_Return);
  static_cast<void>(QTest::qWaitFor([&] { return !S.Dialog->isVisible() || !Boxes.Texts.isEmpty(); }, AnswerMs));
  if (!S.Dialog->isVisible())
    return S.Dialog->result() == QDialog::Accepted ? "chose " + S.Plain(S.Chosen().join(QLatin1Char(' '))) : "closed";
  if (!Boxes.Texts.isEmpty()) return "box \"" + S.Plain(Boxes.Texts.join(QStringLiteral(" | "))) + "\", chooser open";
  return "nothing (the chooser stays open, showing " + S.Plain(S.Shown()) + ", field \"" +
         S.Field()->text().toStdString() + "\")";
}

// Text typed into the file-name field and Return.
std::function<std::string(TSubject&)> TypedAndReturn(const QString& Text, bool Pasted = false) {
  return [Text, Pasted](TSubject& S) {
    QString Typed = Text;
    Typed.replace(QStringLiteral("<dir>"), S.Root);
    if (Pasted) Paste(Typed);
    else Type(Typed);
    return ReturnAnswer(S);
  };
}

void ShowList(TSubject& S) {
  S.Find<QToolButton>("listModeButton")->click();
  static_cast<void>(
      QTest::qWaitFor([&] { return S.List()->isVisible() && S.List()->model() == S.Tree()->model(); }, BoundMs));
  QApplication::processEvents();
}

// The names a view shows cut short: narrower than their item wants.
std::string Elided(QAbstractItemView* View) {
  View->doItemsLayout();
  QStringList Cut;
  const QModelIndex Root = View->rootIndex();
  for (int Row = 0; Row < View->model()->rowCount(Root); ++Row) {
    const QModelIndex Index = View->model()->index(Row, 0, Root);
    const int Wanted = View->sizeHintForIndex(Index).width();
    const int Given = View->visualRect(Index).width();
    if (Given < Wanted) Cut << Index.data().toString();
  }
  return Cut.isEmpty() ? "every name whole" : "cut short: " + Cut.join(QStringLiteral(", ")).toStdString();
}

// Puts the cursor of the view with the focus on Name.
void CursorOn(QAbstractItemView* View, const QString& Name) {
  View->setFocus();
  const QModelIndex Root = View->rootIndex();
  for (int Row = 0; Row < View->model()->rowCount(Root); ++Row) {
    const QModelIndex Index = View->model()->index(Row, 0, Root);
    if (Index.data().toString() == Name)
      View->selectionModel()->setCurrentIndex(Index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
}

std::string ShownAfter(TSubject& S, const QString& Was) {
  static_cast<void>(QTest::qWaitFor([&] { return S.Shown() != Was; }, AnswerMs));
  return "shows " + S.Plain(S.Shown()) + (S.Dialog->isVisible() ? ", chooser open" : ", chooser closed");
}

// The completions offered for what was typed, and the field after Down.
std::string Completions(TSubject& S, const QString& Typed) {
  Type(Typed);
  QCompleter* Completer = S.Field()->completer();
  if (!Completer) return "no completer";
  QAbstractItemView* Popup = Completer->popup();
  if (!QTest::qWaitFor([&] { return Popup->isVisible() && Popup->model()->rowCount() > 0; }, AnswerMs))
    return "none offered";
  QStringList Offered;
  for (int Row = 0; Row < Popup->model()->rowCount(); ++Row) Offered << Popup->model()->index(Row, 0).data().toString();
  Press(Qt::Key_Down);
  return "offers " + Offered.join(QStringLiteral(", ")).toStdString() + "; Down gives \"" +
         S.Field()->text().toStdString() + "\"";
}

// The entries of the context menu opened over the view at Position (nothing
// under it when no row), as "text" or "(text)" when disabled.
std::string MenuAt(QAbstractItemView* View, const QPoint& Position) {
  std::string Entries = "no menu";
  QTimer Poll;
  QObject::connect(&Poll, &QTimer::timeout, [&] {
    auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!Menu) return;
    QStringList Texts;
    for (QAction* Action : Menu->actions()) {
      if (Action->isSeparator()) Texts << QStringLiteral("|");
      else Texts << (Action->isEnabled() ? Action->text() : QLatin1Char('(') + Action->text() + QLatin1Char(')'));
    }
    Entries = Texts.join(QLatin1Char(' ')).toStdString();
    Menu->close();
  });
  Poll.start(10);
  QContextMenuEvent Event(QContextMenuEvent::Mouse, Position, View->viewport()->mapToGlobal(Position));
  QApplication::sendEvent(View->viewport(), &Event);
  static_cast<void>(QTest::qWaitFor([&] { return Entries != "no menu"; }, AnswerMs));
  return Entries;
}

// Whether the files listed (folders aside) are in the order the header's
// indicator asks, by size or by name: both choosers sort off the click.
bool InIndicatedOrder(TSubject& S) {
  QHeaderView* Header = S.Tree()->header();
  const QDir Folder(S.Shown());
  QList<QFileInfo> Files;
  for (const QString& Name : Listed(S.Tree()))
    if (const QFileInfo Info(Folder.filePath(Name)); Info.isFile()) Files << Info;
  for (qsizetype I = 1; I < Files.size(); ++I) {
    const QFileInfo &A = Files[I - 1], &B = Files[I];
    const bool Ascending =
        Header->sortIndicatorSection() == 1 ? A.size() <= B.size()
                                            : QString::localeAwareCompare(A.fileName().toLower(), B.fileName().toLower()) <= 0;
    if (Ascending != (Header->sortIndicatorOrder() == Qt::AscendingOrder) &&
        (Header->sortIndicatorSection() != 1 || A.size() != B.size()))
      return false;
  }
  return true;
}

// Clicks the detail view's header on Column, and the names listed once sorted.
std::string SortedBy(TSubject& S, int Column, int Clicks) {
  QHeaderView* Header = S.Tree()->header();
  for (int I = 0; I < Clicks; ++I) {
    const Qt::SortOrder Was = Header->sortIndicatorOrder();
    const int WasSection = Header->sortIndicatorSection();
    QTest::mouseClick(Header->viewport(), Qt::LeftButton, {},
                      QPoint(Header->sectionViewportPosition(Column) + Header->sectionSize(Column) / 2,
                             Header->height() / 2));
    // Apart, so that two clicks are not one double click.
    if (!QTest::qWaitFor(
            [&] { return Header->sortIndicatorOrder() != Was || Header->sortIndicatorSection() != WasSection; },
            AnswerMs))
      return "the click did not sort";
  }
  if (!QTest::qWaitFor([&] { return InIndicatedOrder(S); }, AnswerMs)) return "not sorted";
  return (Header->sortIndicatorOrder() == Qt::AscendingOrder ? "ascending: " : "descending: ") +
         Listed(S.Tree()).join(QStringLiteral(", ")).toStdString();
}

// Every row of the detail view as a screen reader reads it once the names are
// all listed: name, size, whether it has a type, date; read once, as a reader
// walking the table does.
std::string ReaderRows(TSubject& S) {
  QAccessibleInterface* Table = QAccessible::queryAccessibleInterface(S.Tree());
  if (!Table || !Table->tableInterface()) return "no table for screen readers";
  QAccessibleTableInterface* Cells = Table->tableInterface();
  // A tree's table has the rows it has laid out, a moment after they are listed.
  static_cast<void>(QTest::qWaitFor(
      [&] { return Cells->rowCount() == S.Tree()->model()->rowCount(S.Tree()->rootIndex()); }, BoundMs));
  QStringList Rows;
  for (int Row = 0; Row < Cells->rowCount(); ++Row) {
    QStringList Texts;
    for (int Column = 0; Column < 4; ++Column) {
      QAccessibleInterface* Cell = Cells->cellAt(Row, Column);
      const QString Text = Cell ? Cell->text(QAccessible::Name) : QStringLiteral("(no cell)");
      Texts << (Column == 2 ? (Text.isEmpty() ? QStringLiteral("(no type)") : QStringLiteral("typed")) : Text);
    }
    Rows << Texts.join(QLatin1Char('|'));
  }
  // In the order of the names: the order itself is the sorting rows' question.
  Rows.sort();
  return Rows.join(QStringLiteral("\n")).toStdString();
}

// Where the chooser's first size puts it against the screen's available area.
std::string FirstSize(TSubject& S) {
  const QRect Area = S.Dialog->screen()->availableGeometry();
  const QRect Frame = S.Dialog->frameGeometry();
  std::string Answer = Area.contains(Frame) ? "within the available area" : "larger than the available area";
  for (auto Which : {QDialogButtonBox::Open, QDialogButtonBox::Cancel}) {
    QPushButton* Button = S.Button(Which);
    const QRect Place(Button->mapToGlobal(QPoint(0, 0)), Button->size());
    if (!Area.contains(Place)) Answer += ", " + Button->text().toStdString() + " off the screen";
  }
  return Answer;
}

// Each row's name and type, once every type is shown: the Type column's words.
std::string TypeColumn(TSubject& S) {
  QTreeView* View = S.Tree();
  QStringList Rows;
  static_cast<void>(QTest::qWaitFor(
      [&] {
        Rows.clear();
        const QModelIndex Root = View->rootIndex();
        for (int Row = 0; Row < View->model()->rowCount(Root); ++Row) {
          const QString Type = View->model()->index(Row, 2, Root).data().toString();
          if (Type.isEmpty()) return false;
          Rows << View->model()->index(Row, 0, Root).data().toString() + QStringLiteral(": ") + Type;
        }
        return !Rows.isEmpty();
      },
      AnswerMs));
  Rows.sort();
  return Rows.join(QLatin1Char('\n')).toStdString();
}

// The chooser's words and which way it reads: labels, buttons and column headers.
std::string Words(TSubject& S) {
  QStringList Texts;
  Texts << (S.Dialog->isRightToLeft() ? QStringLiteral("right to left") : QStringLiteral("left to right"));
  for (const char* Label : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
    if (auto* Found = S.Find<QLabel>(Label)) Texts << Found->text();
  for (auto Which : {QDialogButtonBox::Open, QDialogButtonBox::Cancel})
    if (QPushButton* Button = S.Button(Which)) Texts << Button->text();
  for (int Column = 0; Column < 4; ++Column) Texts << S.Tree()->model()->headerData(Column, Qt::Horizontal).toString();
  return Texts.join(QStringLiteral(" | ")).toStdString();
}

// Presses Yes on each question that opens while it lives, OK on each message,
// noting their words.
class TYesSayer {
public:
  TYesSayer() {
    auto* Poll = new QTimer(&Context_);
    QObject::connect(Poll, &QTimer::timeout, &Context_, [this] {
      auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!Box || !Box->isVisible()) return;
      Texts << Box->windowTitle() + QStringLiteral(": ") + Box->text();
      QAbstractButton* Button = Box->button(QMessageBox::Yes);
      if (!Button) Button = Box->button(QMessageBox::Ok);
      if (Button) Button->click();
      else Box->reject();
    });
    Poll->start(10);
  }
  QStringList Texts;

private:
  QObject Context_;
};

// The context menu's entry, enabled as the menu enables it over a row of a writable folder.
QAction* MenuEntry(TSubject& S, const char* Name) {
  auto* Entry = S.Dialog->findChild<QAction*>(QLatin1String(Name));
  if (Entry) Entry->setEnabled(true);
  return Entry;
}

// What the boxes said, and which of Names the shown folder then holds.
std::string AskedAndLeft(TSubject& S, const QStringList& Asked, const QStringList& Names) {
  QStringList Left;
  for (const QString& Name : Names)
    if (QFileInfo::exists(S.Shown() + QLatin1Char('/') + Name)) Left << Name;
  return (Asked.isEmpty() ? std::string("asked nothing")
                          : "asked \"" + S.Plain(Asked.join(QStringLiteral("\" then \""))) + "\"") +
         "; left " +
         (Left.isEmpty() ? std::string("none of them") : Left.join(QStringLiteral(", ")).toStdString());
}

// Delete on the row Name, every question answered Yes.
std::string Deleted(TSubject& S, const QString& Name) {
  CursorOn(S.Tree(), Name);
  QAction* Delete = MenuEntry(S, "qt_delete_action");
  if (!Delete) return "no Delete";
  TYesSayer Boxes;
  Delete->trigger();
  return AskedAndLeft(S, Boxes.Texts, {Name});
}

// Rename on the row Name, To typed over its name, Return.
std::string Renamed(TSubject& S, const QString& Name, const QString& To) {
  CursorOn(S.Tree(), Name);
  QAction* Rename = MenuEntry(S, "qt_rename_action");
  if (!Rename) return "no Rename";
  TYesSayer Boxes;
  Rename->trigger();
  QLineEdit* Editor = nullptr;
  if (!QTest::qWaitFor([&] { return (Editor = S.Tree()->viewport()->findChild<QLineEdit*>()) != nullptr; },
                       AnswerMs))
    return "no name to edit";
  Editor->setText(To);
  const QPointer<QLineEdit> Open(Editor);
  QTest::keyClick(Editor, Qt::Key_Return);
  if (!QTest::qWaitFor([&] { return Open.isNull(); }, AnswerMs)) return "the name stays in editing";
  return AskedAndLeft(S, Boxes.Texts, {Name, To});
}

// Sends a whole drag, enter to drop, of Mime onto Target at Point.
void Dropped(QWidget* Target, QPoint Point, const QMimeData& Mime) {
  const Qt::DropActions Offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent Enter(Point, Offered, &Mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target, &Enter);
  if (!Enter.isAccepted()) return;
  QDragMoveEvent Move(Point, Offered, &Mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target, &Move);
  if (!Move.isAccepted()) return;
  QDropEvent Drop(QPointF(Point), Offered, &Mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target, &Drop);
}

// The side bar's places after Path was dropped below them.
std::string PlacesAfterDropping(TSubject& S, const QString& Path) {
  auto* Places = S.Find<QAbstractItemView>("sidebar");
  QMimeData Mime;
  Mime.setUrls({QUrl::fromLocalFile(S.Root + QLatin1Char('/') + Path)});
  Dropped(Places->viewport(), Places->viewport()->rect().bottomLeft() + QPoint(5, -5), Mime);
  QStringList Names;
  for (int Row = 0; Row < Places->model()->rowCount(); ++Row) Names << Places->model()->index(Row, 0).data().toString();
  return Names.join(QStringLiteral(", ")).toStdString();
}

// ---------------------------------------------------------------------------
// The table.

struct TRow {
  const char* Name;
  const char* Folder;  // where the chooser opens, under "<dir>"
  std::function<std::string(TSubject&)> Ask;
  // Where ours differs on purpose: why, and what ours answers instead.
  const char* Differs = nullptr;
  const char* Intended = nullptr;
  // The user's language, where the row is about it (Qt's catalogs and ours loaded for it).
  const char* Language = nullptr;
  // A screen reader runs (Qt's accessibility is on) while the choosers open.
  bool Reader = false;
};

std::vector<TRow> Rows() {
  return {
      // Typed paths of every kind, one Return.
      {"a bare name opens with one Return", "sprites", TypedAndReturn(QStringLiteral("face.asm"))},
      {"an absolute path opens with one Return", "other", TypedAndReturn(QStringLiteral("<dir>/sprites/face.asm"))},
      {"a path up opens with one Return", "sprites/sub", TypedAndReturn(QStringLiteral("../face.asm"))},
      {"a path down opens with one Return", "sprites", TypedAndReturn(QStringLiteral("sub/face.asm"))},
      {"a pasted non-ASCII name opens with one Return", "sprites",
       TypedAndReturn(QStringLiteral("Größe.asm"), true)},
      {"a pasted non-ASCII path opens with one Return", "sprites",
       TypedAndReturn(QStringLiteral("sub/Ünïcödé.asm"), true)},
      {"a completion picked with Down is what Return opens", "sprites",
       [](TSubject& S) {
         // One name starts so: the row does not hang on the order of the completions.
         Type(QStringLiteral("a t"));
         if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, AnswerMs))
           return std::string("no completions offered");
         Press(Qt::Key_Down);
         return ReturnAnswer(S);
       }},
      {"Return without picking a completion opens what was typed", "sprites",
       TypedAndReturn(QStringLiteral("a t"))},
      {"a typed folder is entered", "sprites", TypedAndReturn(QStringLiteral("sub"))},
      // A name that does not exist.
      {"a missing name is answered", "sprites", TypedAndReturn(QStringLiteral("nosuch.asm"))},
      {"a missing name in a sub folder is answered", "sprites", TypedAndReturn(QStringLiteral("sub/nosuch.asm"))},
      {"a typed pattern is answered", "sprites", TypedAndReturn(QStringLiteral("*.inc"))},
      {"a name the filter hides, typed", "sprites", TypedAndReturn(QStringLiteral("other.inc"))},
      {"a hidden name, typed", "sprites", TypedAndReturn(QStringLiteral(".hidden.asm"))},
      // The views.
      {"the list view shows whole names", "sprites",
       [](TSubject& S) {
         ShowList(S);
         return Elided(S.List());
       }},
      {"the detail view's columns", "sprites",
       [](TSubject& S) {
         QStringList Titles;
         QHeaderView* Header = S.Tree()->header();
         for (int Column = 0; Column < Header->count(); ++Column)
           if (!Header->isSectionHidden(Column)) Titles << S.Tree()->model()->headerData(Column, Qt::Horizontal).toString();
         return Titles.join(QStringLiteral(", ")).toStdString();
       }},
      {"the detail view shows whole names", "sprites", [](TSubject& S) { return Elided(S.Tree()); },
       "ours widens its name column to the names at the first size; Qt's cuts long names short",
       "every name whole"},
      // Keys in the list.
      {"Backspace in the list goes to the parent folder", "sprites/sub",
       [](TSubject& S) {
         CursorOn(S.Tree(), QStringLiteral("face.asm"));
         const QString Was = S.Shown();
         Press(Qt::Key_Backspace);
         return ShownAfter(S, Was);
       }},
      {"Return on a folder in the list enters it", "sprites",
       [](TSubject& S) {
         CursorOn(S.Tree(), QStringLiteral("sub"));
         const QString Was = S.Shown();
         Press(Qt::Key_Return);
         return ShownAfter(S, Was);
       }},
      {"letters typed in the list go to the first name they start", "sprites",
       [](TSubject& S) {
         S.Tree()->setFocus();
         Type(QStringLiteral("fac"));
         return S.Tree()->currentIndex().siblingAtColumn(0).data().toString().toStdString();
       }},
      // Completion.
      {"a typed prefix is completed", "sprites", [](TSubject& S) { return Completions(S, QStringLiteral("fa")); },
       "ours offers the completions in the list's order; Qt's in the order its model read the folder",
       "offers face.asm, faces.asm; Down gives \"face.asm\""},
      {"a typed path is completed", "sprites", [](TSubject& S) { return Completions(S, QStringLiteral("sub/f")); }},
      // Sorting.
      {"sorted by name, backwards", "sprites", [](TSubject& S) { return SortedBy(S, 0, 1); }},
      {"sorted by size", "sprites", [](TSubject& S) { return SortedBy(S, 1, 1); }},
      {"sorted by size, backwards", "sprites", [](TSubject& S) { return SortedBy(S, 1, 2); }},
      // The context menu.
      {"the context menu on a file", "sprites",
       [](TSubject& S) {
         CursorOn(S.Tree(), QStringLiteral("face.asm"));
         return MenuAt(S.Tree(), S.Tree()->visualRect(S.Tree()->currentIndex()).center());
       }},
      {"the context menu below the rows", "sprites",
       [](TSubject& S) { return MenuAt(S.Tree(), QPoint(5, S.Tree()->viewport()->height() - 3)); }},
      // Hidden files.
      {"hidden files are not listed", "sprites",
       [](TSubject& S) { return Listed(S.Tree()).filter(QStringLiteral("hidden")).join(QLatin1Char(',')).toStdString(); }},
      {"hidden files listed once asked for", "sprites",
       [](TSubject& S) {
         auto* Show = S.Dialog->findChild<QAction*>(QStringLiteral("qt_show_hidden_action"));
         if (!Show) return std::string("no such entry");
         Show->trigger();
         static_cast<void>(Settled(S, S.Root + QStringLiteral("/sprites"), true));
         QStringList Hidden = Listed(S.Tree()).filter(QStringLiteral("hidden"));
         Hidden.sort();
         return Hidden.join(QLatin1Char(',')).toStdString();
       }},
      // The side bar.
      {"the side bar's places", "sprites",
       [](TSubject& S) {
         auto* Places = S.Find<QAbstractItemView>("sidebar");
         QStringList Names;
         for (int Row = 0; Row < Places->model()->rowCount(); ++Row)
           Names << Places->model()->index(Row, 0).data().toString();
         return Names.join(QStringLiteral(", ")).toStdString();
       }},
      // Changes to the folder, from the context menu.
      {"Delete asks before deleting a file", "sprites", [](TSubject& S) { return Deleted(S, "face.asm"); }},
      {"Delete of a read-only file", "sprites",
       [](TSubject& S) {
         QFile(S.Shown() + QStringLiteral("/face.asm")).setPermissions(QFile::ReadOwner | QFile::ReadGroup);
         return Deleted(S, "face.asm");
       },
       "ours also asks about a file's own write protection; Qt's asks by the folder's bits alone",
       "asked \"Delete: 'face.asm' is write protected.\nDo you want to delete it anyway?\" then \"Delete: Are you "
       "sure you want to delete 'face.asm'?\"; left none of them"},
      {"Delete of a folder with files", "sprites", [](TSubject& S) { return Deleted(S, "sub"); },
       "ours deletes a folder only when it is empty, and says why it left one; Qt's deletes the whole tree on a "
       "question that does not say so",
       "asked \"Delete: Are you sure you want to delete 'sub'?\" then \"Select a file to convert: Cannot delete "
       "'sub':\nDirectory not empty\"; left sub"},
      {"Rename to a new name", "sprites", [](TSubject& S) { return Renamed(S, "face.asm", "renamed.asm"); }},
      {"Rename onto another file's name", "sprites", [](TSubject& S) { return Renamed(S, "face.asm", "faces.asm"); },
       "ours says why it kept the old name; Qt's keeps it without a word",
       "asked \"Select a file to convert: Cannot rename 'face.asm' to 'faces.asm':\nFile exists\"; left face.asm, "
       "faces.asm"},
      {"New Folder twice", "other",
       [](TSubject& S) {
         QAction* Make = MenuEntry(S, "qt_new_folder_action");
         if (!Make) return std::string("no New Folder");
         // An empty folder is settled before ours has opened it (its changes go through
         // what the listing opened): no person clicks that soon.
         if (S.IsOurs())
           static_cast<void>(QTest::qWaitFor(
               [&] { return static_cast<TChooserDialog*>(S.Dialog)->Model()->Listed(); }, BoundMs));
         TYesSayer Boxes;
         QStringList Edited;
         for (int Time = 0; Time < 2; ++Time) {
           Make->trigger();
           QLineEdit* Editor = nullptr;
           if (!QTest::qWaitFor(
                   [&] { return (Editor = S.Tree()->viewport()->findChild<QLineEdit*>()) != nullptr; }, AnswerMs))
             return std::string("no name to edit");
           Edited << Editor->text();
           const QPointer<QLineEdit> Open(Editor);
           QTest::keyClick(Editor, Qt::Key_Escape);
           if (!QTest::qWaitFor([&] { return Open.isNull(); }, AnswerMs))
             return std::string("the name stays in editing");
         }
         return "edited " + Edited.join(QStringLiteral(", ")).toStdString() + "; " +
                AskedAndLeft(S, Boxes.Texts, {"New Folder", "New Folder2", "New Folder3"});
       }},
      // Drag and drop.
      {"files dragged out carry their URLs", "sprites",
       [](TSubject& S) {
         CursorOn(S.Tree(), QStringLiteral("face.asm"));
         std::unique_ptr<QMimeData> Mime(S.Tree()->model()->mimeData(S.Tree()->selectionModel()->selectedRows()));
         QStringList Urls;
         for (const QUrl& Url : Mime->urls()) Urls << Url.toString();
         return std::string(S.Tree()->dragEnabled() ? "drags " : "no drag ") + S.Plain(Urls.join(QLatin1Char(' ')));
       }},
      {"a folder dropped on the side bar becomes a place", "sprites",
       [](TSubject& S) { return PlacesAfterDropping(S, "other"); }},
      {"a file dropped on the side bar is no place", "sprites",
       [](TSubject& S) { return PlacesAfterDropping(S, "sprites/face.asm"); }},
      // Screen readers.
      {"a screen reader reads every row's name, size, type and date", "many", ReaderRows, nullptr, nullptr, nullptr, true},
      // The first size.
      {"the first size fits the screen", "sprites", FirstSize},
      {"the Type column's words", "sprites", TypeColumn},
      {"the Type column's words in German", "sprites", TypeColumn, nullptr, nullptr, "de_DE"},
      {"the words in German", "sprites", Words, nullptr, nullptr, "de_DE"},
      {"the words and their direction in Hebrew", "sprites", Words, nullptr, nullptr, "he_IL"},
      {"the Type column's words in Arabic", "sprites", TypeColumn, nullptr, nullptr, "ar_EG"},
  };
}

void PrintTo(const TRow& Row, std::ostream* Out) { *Out << '"' << Row.Name << '"'; }

class ChooserParity : public ::testing::TestWithParam<TRow> {
protected:
  static void SetUpTestSuite() { vcl::backend::InitializeApplication(); }

  void SetUp() override {
    if (GetParam().Language) InLanguage(QLocale(QString::fromLatin1(GetParam().Language)));
  }
  void TearDown() override {
    if (GetParam().Language) InLanguage(QLocale::system());
  }
  static void InLanguage(const QLocale& Language) {
    QLocale::setDefault(Language);
    vcl::backend::InitializeApplication();
  }

  // The row's answer from one chooser, opened on a fresh copy of the fixture.
  std::string Answer(bool Ours) {
    QTemporaryDir Temp;
    EXPECT_TRUE(Temp.isValid());
    const QString Root = QDir(Temp.path()).canonicalPath();
    MakeFixture(Root);
    const QString Folder = Root + QLatin1Char('/') + QString::fromLatin1(GetParam().Folder);
    std::unique_ptr<TSubject> S;
    if (Ours) S = std::make_unique<TOurSubject>(Folder);
    else S = std::make_unique<TQtSubject>(Folder);
    S->Root = Root;
    // As the platform's bridge says it when a reader starts (offscreen has none).
    if (GetParam().Reader) QAccessible::setActive(true);
    S->Dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    S->Dialog->show();
    S->Dialog->activateWindow();
    // (Not qWaitForWindowActive: Wayland lets the compositor, not the test, activate.)
    EXPECT_TRUE(QTest::qWaitFor([&] { return S->Dialog->isActiveWindow(); }, BoundMs)) << "the chooser is not active";
    S->Field()->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return S->Field()->hasFocus(); }, BoundMs)) << "the field has no focus";
    EXPECT_TRUE(Settled(*S, Folder)) << "the folder is not listed";
    const std::string Answer = GetParam().Ask(*S);
    if (QWidget* Popup = QApplication::activePopupWidget()) Popup->close();
    S->Dialog->hide();
    delete S->Dialog;
    if (GetParam().Reader) QAccessible::setActive(false);
    return Answer;
  }
};

TEST_P(ChooserParity, AnswersAsQtsChooser) {
  const TRow& Row = GetParam();
  const std::string Qt = Answer(false);
  const std::string Ours = Answer(true);
  if (Row.Differs) {
    SCOPED_TRACE(std::string("ours differs on purpose: ") + Row.Differs);
    EXPECT_EQ(Ours, Row.Intended) << "Qt's chooser answers:\n" << Qt;
  } else {
    EXPECT_EQ(Ours, Qt);
  }
}

std::string RowName(const ::testing::TestParamInfo<TRow>& Info) {
  std::string Name;
  bool Upper = true;
  for (const char* C = Info.param.Name; *C; ++C) {
    if (std::isalnum(static_cast<unsigned char>(*C))) {
      Name += Upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*C))) : *C;
      Upper = false;
    } else {
      Upper = true;
    }
  }
  return Name;
}

INSTANTIATE_TEST_SUITE_P(Rows, ChooserParity, ::testing::ValuesIn(Rows()), RowName);

}  // namespace
