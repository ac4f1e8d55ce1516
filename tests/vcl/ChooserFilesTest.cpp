// The chooser's Delete, Rename, New Folder and drag and drop, in-process on
// real folders. What was named must still be what the rows showed: a file
// replaced or a folder renamed away since it was listed is refused with a box
// that names the file and the reason, and nothing is touched. What Qt's own
// QFileDialog does in the same cases is in the parity table
// (ChooserParityTest.cpp), but for a drop onto a folder's row, which Qt's view
// takes only from a drag of its own: its model is given the same drop here.

#include "QtDriver.h"
#include "qt/ChooserDialog.h"
#include "qt/FolderModel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

// Texts shown as text when a check fails.
inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }

using vcl::backend::TChooserDialog;
using vcl::backend::TFolderModel;

namespace {

constexpr int BoundMs = 10000;

QTemporaryDir* Config = nullptr;

void MakeFile(const QString& Path, const QByteArray& Bytes = "x") {
  QFile File(Path);
  ASSERT_TRUE(File.open(QIODevice::WriteOnly)) << Path.toStdString();
  ASSERT_EQ(File.write(Bytes), Bytes.size());
}

QByteArray Bytes(const QString& Path) {
  QFile File(Path);
  return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("(missing)");
}

// Every modal box that opens while it lives: its text recorded, its Yes (a
// question) or OK (a message) pressed; or No, when told to refuse.
class TBoxes {
public:
  explicit TBoxes(QMessageBox::StandardButton Answer = QMessageBox::Yes)
      : Driver_(std::vector<TModalDriver::TStep>(8,
                                                 [this, Answer](QWidget* Modal) {
                                                   auto* Box = qobject_cast<QMessageBox*>(Modal);
                                                   ASSERT_TRUE(Box) << "not a box";
                                                   Texts << Box->text();
                                                   Titles << Box->windowTitle();
                                                   QAbstractButton* Button = Box->button(Answer);
                                                   if (!Button) Button = Box->button(QMessageBox::Ok);
                                                   ASSERT_TRUE(Button) << Box->text().toStdString();
                                                   Button->click();
                                                 }),
                BoundMs) {}
  QStringList Texts;
  QStringList Titles;

private:
  TModalDriver Driver_;
};

std::string Shown(const QStringList& Texts) { return Texts.join(QStringLiteral(" | ")).toStdString(); }

class ChooserFiles : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Qt's own chooser keeps its side bar and history in the user's settings: not this user's.
    Config = new QTemporaryDir;
    setenv("XDG_CONFIG_HOME", qPrintable(Config->path()), 1);
    static int Argc = 1;
    static char Arg0[] = "chooser_files_tests";
    static char* Argv[] = {Arg0, nullptr};
    if (!QApplication::instance()) new QApplication(Argc, Argv);
  }

  void SetUp() override {
    ASSERT_TRUE(Root_.isValid());
    ASSERT_TRUE(QDir(Root_.path()).mkpath("shown"));
  }

  QString Folder() const { return Root_.filePath("shown"); }
  QString In(const QString& Name) const { return Folder() + QLatin1Char('/') + Name; }
  QString Outside(const QString& Name) const { return Root_.filePath(Name); }

  // Ours, shown on the folder and listed whole.
  std::unique_ptr<TChooserDialog> Ours(const QString& At = {}) {
    auto Dialog = std::make_unique<TChooserDialog>(QStringLiteral("Pick"), At.isEmpty() ? Folder() : At);
    Dialog->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Dialog->Model()->Listed(); }, BoundMs)) << "never listed";
    return Dialog;
  }

  // Qt's own, not the desktop's, shown on Folder with every entry in its model.
  std::unique_ptr<QFileDialog> Qts(const QString& At, int Entries) {
    auto Dialog = std::make_unique<QFileDialog>(nullptr, QStringLiteral("Pick"), At);
    Dialog->setOption(QFileDialog::DontUseNativeDialog);
    Dialog->show();
    auto* Model = QtModel(*Dialog);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Model->rowCount(Model->index(At)) == Entries; }, BoundMs))
        << "Qt's chooser never listed " << Entries;
    return Dialog;
  }
  static QFileSystemModel* QtModel(QFileDialog& Dialog) {
    return qobject_cast<QFileSystemModel*>(Dialog.findChild<QListView*>(QStringLiteral("listView"))->model());
  }

  static QTreeView* Tree(QWidget& Dialog) { return Dialog.findChild<QTreeView*>(QStringLiteral("treeView")); }
  // The context menu's action, enabled as the menu enables it over a row of a writable folder.
  static QAction* Action(QWidget& Dialog, const char* Name) {
    auto* Found = Dialog.findChild<QAction*>(QLatin1String(Name));
    EXPECT_TRUE(Found) << Name;
    Found->setEnabled(true);
    return Found;
  }

  // Makes Names the selection of the detail view, the first one current.
  static void Choose(QTreeView* View, const QModelIndexList& Rows) {
    QItemSelectionModel* Selection = View->selectionModel();
    Selection->clear();
    for (const QModelIndex& Row : Rows) Selection->select(Row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (!Rows.isEmpty()) Selection->setCurrentIndex(Rows.front(), QItemSelectionModel::Current);
  }
  static void Choose(TChooserDialog& Dialog, const QStringList& Names) {
    QModelIndexList Rows;
    for (const QString& Name : Names) {
      Rows << Dialog.Model()->IndexOfName(Name);
      EXPECT_TRUE(Rows.back().isValid()) << Name.toStdString();
    }
    Choose(Tree(Dialog), Rows);
  }
  void Choose(QFileDialog& Dialog, const QStringList& Names, const QString& At) const {
    QModelIndexList Rows;
    for (const QString& Name : Names) Rows << QtModel(Dialog)->index(At + QLatin1Char('/') + Name);
    Choose(Tree(Dialog), Rows);
  }

  // Renames the current row as a user does: Rename, the new name typed into the row, Return.
  static void RenameCurrentTo(QWidget& Dialog, const QString& Name) {
    Action(Dialog, "qt_rename_action")->trigger();
    QLineEdit* Editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (Editor = Tree(Dialog)->viewport()->findChild<QLineEdit*>()) != nullptr; },
                                BoundMs))
        << "no editor on the row";
    Editor->setText(Name);
    const QPointer<QLineEdit> Open(Editor);
    QTest::keyClick(Editor, Qt::Key_Return);
    // The name is taken after the key, from the event loop, and the editor then goes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Open.isNull(); }, BoundMs)) << "the editor stayed";
  }

  QTemporaryDir Root_;
};

// What a delete asks, one row per kind of entry, and what it leaves.
TEST_F(ChooserFiles, DeleteAsksAndRemovesWhatItShould) {
  struct TCase {
    const char* Case;
    QString Entry;
    std::function<void(const QString& Folder)> Make;
    QStringList Asks;  // then the box saying why, if any
    bool Removes;
  };
  const QString Sure = QStringLiteral("Are you sure you want to delete '%1'?");
  const QString Protected = QStringLiteral("'%1' is write protected.\nDo you want to delete it anyway?");
  const std::vector<TCase> Cases = {
      {"a file", "a.asm", [](const QString& At) { MakeFile(At + "/a.asm"); }, {Sure.arg("a.asm")}, true},
      // The file's own bits are what the question's words say.
      {"a read-only file",
       "ro.asm",
       [](const QString& At) {
         MakeFile(At + "/ro.asm");
         chmod(qPrintable(At + "/ro.asm"), 0444);
       },
       {Protected.arg("ro.asm"), Sure.arg("ro.asm")},
       true},
      {"an empty folder", "empty", [](const QString& At) { QDir(At).mkdir("empty"); }, {Sure.arg("empty")}, true},
      // One question does not take a whole tree.
      {"a folder with files",
       "full",
       [](const QString& At) {
         QDir(At).mkpath("full/deeper");
         MakeFile(At + "/full/deeper/kept.asm");
       },
       {Sure.arg("full"), QStringLiteral("Cannot delete 'full':\n%1").arg(QString::fromLocal8Bit(strerror(ENOTEMPTY)))},
       false},
      {"a link to a folder",
       "link",
       [this](const QString& At) {
         QDir(Root_.path()).mkpath("target");
         MakeFile(Outside("target/kept.asm"));
         ASSERT_EQ(symlink(qPrintable(Outside("target")), qPrintable(At + "/link")), 0);
       },
       {Sure.arg("link")},
       true},
  };
  for (const TCase& Row : Cases) {
    SCOPED_TRACE(Row.Case);
    QTemporaryDir Fresh;
    Row.Make(Fresh.path());
    auto Dialog = Ours(Fresh.path());
    Choose(*Dialog, {Row.Entry});
    TBoxes Boxes;
    Action(*Dialog, "qt_delete_action")->trigger();
    EXPECT_EQ(Boxes.Texts, Row.Asks) << Shown(Boxes.Texts);
    EXPECT_EQ(QFileInfo(Fresh.filePath(Row.Entry)).exists() || QFileInfo(Fresh.filePath(Row.Entry)).isSymLink(),
              !Row.Removes);
  }
  // Never into a link's target.
  EXPECT_EQ(Bytes(Outside("target/kept.asm")), "x");
}

// "No" to the question keeps the file.
TEST_F(ChooserFiles, NoToTheQuestionKeepsTheFile) {
  MakeFile(In("a.asm"));
  auto Dialog = Ours();
  Choose(*Dialog, {"a.asm"});
  TBoxes Boxes(QMessageBox::No);
  Action(*Dialog, "qt_delete_action")->trigger();
  EXPECT_EQ(Boxes.Texts, QStringList({"Are you sure you want to delete 'a.asm'?"}));
  EXPECT_EQ(Bytes(In("a.asm")), "x");
}

// A change under the chooser between the listing and the action: each row a
// change, each column an action. The action touches nothing and a box names
// the file and why.
TEST_F(ChooserFiles, WhatChangedSinceItWasListedIsRefused) {
  struct TChange {
    const char* Case;
    std::function<void()> Make;
    QString Reason;
  };
  const std::vector<TChange> Changes = {
      {"the file replaced by another",
       [this] {
         MakeFile(Outside("other.asm"), "other");
         ASSERT_TRUE(rename(qPrintable(Outside("other.asm")), qPrintable(In("a.asm"))) == 0);
       },
       QStringLiteral("It was replaced by another file since it was listed.")},
      {"the folder renamed away and another made in its place",
       [this] {
         ASSERT_TRUE(QDir().rename(Folder(), Outside("away")));
         ASSERT_TRUE(QDir().mkpath(Folder()));
         MakeFile(In("a.asm"), "other");
       },
       QStringLiteral("The folder %1 was moved or removed since it was listed.")},
  };
  struct TAction {
    const char* Case;
    std::function<void(TChooserDialog&)> Act;
    QString Says;  // the box's first line
  };
  const std::vector<TAction> Actions = {
      {"Delete", [](TChooserDialog& Dialog) { Action(Dialog, "qt_delete_action")->trigger(); },
       QStringLiteral("Cannot delete 'a.asm':")},
      {"Rename", [](TChooserDialog& Dialog) { RenameCurrentTo(Dialog, "c.asm"); },
       QStringLiteral("Cannot rename 'a.asm' to 'c.asm':")},
  };
  for (const TChange& Change : Changes)
    for (const TAction& Act : Actions) {
      SCOPED_TRACE(std::string(Change.Case) + ", " + Act.Case);
      QDir(Outside("away")).removeRecursively();
      QDir(Folder()).removeRecursively();
      QDir().mkpath(Folder());
      MakeFile(In("a.asm"), "listed");
      auto Dialog = Ours();
      Choose(*Dialog, {"a.asm"});
      Change.Make();
      TBoxes Boxes;
      Act.Act(*Dialog);
      ASSERT_FALSE(Boxes.Texts.isEmpty());
      const QString Failure = Boxes.Texts.back();
      const QString Reason = Change.Reason.contains(QLatin1String("%1")) ? Change.Reason.arg(Folder()) : Change.Reason;
      EXPECT_EQ(Failure, Act.Says + QLatin1Char('\n') + Reason) << Shown(Boxes.Texts);
      EXPECT_EQ(Bytes(In("a.asm")), "other");
      EXPECT_FALSE(QFileInfo::exists(In("c.asm")));
      if (QFileInfo::exists(Outside("away"))) {
        EXPECT_EQ(Bytes(Outside("away/a.asm")), "listed");
        EXPECT_FALSE(QFileInfo::exists(Outside("away/c.asm")));
      }
    }
}

// New Folder where the folder shown was renamed away makes nothing anywhere.
TEST_F(ChooserFiles, NewFolderInAFolderRenamedAwayIsRefused) {
  auto Dialog = Ours();
  ASSERT_TRUE(QDir().rename(Folder(), Outside("away")));
  ASSERT_TRUE(QDir().mkpath(Folder()));
  TBoxes Boxes;
  Action(*Dialog, "qt_new_folder_action")->trigger();
  EXPECT_EQ(Boxes.Texts, QStringList({QStringLiteral("Cannot create folder 'New Folder':\nThe folder %1 was moved or "
                                                     "removed since it was listed.")
                                          .arg(Folder())}));
  EXPECT_EQ(QDir(Folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
  EXPECT_EQ(QDir(Outside("away")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// Renaming in place: a new name taken, an existing one refused with a box
// that names both and why.
TEST_F(ChooserFiles, RenameTakesANewNameAndNeverReplacesAnother) {
  MakeFile(In("a.asm"), "a");
  MakeFile(In("b.asm"), "b");
  auto Dialog = Ours();
  Choose(*Dialog, {"a.asm"});
  {
    TBoxes Boxes;
    RenameCurrentTo(*Dialog, "b.asm");
    EXPECT_EQ(
        Boxes.Texts,
        QStringList(
            {QStringLiteral("Cannot rename 'a.asm' to 'b.asm':\n%1").arg(QString::fromLocal8Bit(strerror(EEXIST)))}));
  }
  EXPECT_EQ(Bytes(In("a.asm")), "a");
  EXPECT_EQ(Bytes(In("b.asm")), "b");
  Choose(*Dialog, {"a.asm"});
  {
    TBoxes Boxes;
    RenameCurrentTo(*Dialog, "renamed.asm");
    EXPECT_EQ(Boxes.Texts, QStringList());
  }
  EXPECT_EQ(Bytes(In("renamed.asm")), "a");
  EXPECT_FALSE(QFileInfo::exists(In("a.asm")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Dialog->Model()->IndexOfName("renamed.asm").isValid(); }, BoundMs));
}

// New Folder makes "New Folder", then "New Folder2", even where a name it
// would take is a link to nowhere, and opens the new name for editing.
TEST_F(ChooserFiles, NewFolderIsNamedAndNumbered) {
  ASSERT_EQ(symlink(qPrintable(Outside("nowhere")), qPrintable(In("New Folder3"))), 0);
  auto Dialog = Ours();
  for (int Time = 0; Time < 3; ++Time) {
    TBoxes Boxes;
    Action(*Dialog, "qt_new_folder_action")->trigger();
    EXPECT_EQ(Boxes.Texts, QStringList());
    QLineEdit* Editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (Editor = Tree(*Dialog)->viewport()->findChild<QLineEdit*>()) != nullptr; }, BoundMs))
        << "no editor on the new folder";
    EXPECT_EQ(Editor->text(), QStringList({"New Folder", "New Folder2", "New Folder4"})[Time]);
    const QPointer<QLineEdit> Open(Editor);
    QTest::keyClick(Editor, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Open.isNull(); }, BoundMs));
  }
  EXPECT_EQ(QDir(Folder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
            QStringList({"New Folder", "New Folder2", "New Folder4"}));
}

// Files dragged out carry their URLs (text/uri-list) for any program to take;
// copying is what a drop elsewhere does unless the user asks for more.
TEST_F(ChooserFiles, FilesDraggedOutCarryTheirUrls) {
  MakeFile(In("a.asm"));
  MakeFile(In("b b.asm"));
  QDir(Folder()).mkdir("sub");
  auto Dialog = Ours();
  Choose(*Dialog, {"a.asm", "b b.asm"});
  QTreeView* View = Tree(*Dialog);
  EXPECT_TRUE(View->dragEnabled());
  const QModelIndexList Rows = View->selectionModel()->selectedIndexes();
  std::unique_ptr<QMimeData> Mime(View->model()->mimeData(Rows));
  ASSERT_TRUE(Mime);
  EXPECT_TRUE(Mime->hasFormat("text/uri-list"));
  const QList<QUrl> Expected = {QUrl::fromLocalFile(In("a.asm")), QUrl::fromLocalFile(In("b b.asm"))};
  EXPECT_EQ(Mime->urls(), Expected);
  EXPECT_TRUE(View->model()->supportedDragActions() & Qt::CopyAction);
  EXPECT_TRUE(View->model()->flags(Rows.front()) & Qt::ItemIsDragEnabled);
  EXPECT_EQ(View->defaultDropAction(), Qt::CopyAction);
}

// Sends a whole drag, enter to drop, of Mime onto Target at Point; whether the drop was taken.
bool Drop(QWidget* Target, QPoint Point, const QMimeData* Mime) {
  const Qt::DropActions Offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent Enter(Point, Offered, Mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target, &Enter);
  QDragMoveEvent Move(Point, Offered, Mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target, &Move);
  if (!Move.isAccepted()) return false;
  QDropEvent Dropped(QPointF(Point), Offered, Mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target, &Dropped);
  return Dropped.isAccepted();
}

// A file dragged onto a folder's row goes into that folder, through the folder
// the listing opened: never over a file of that name there, never when the
// file is no longer the one dragged, never onto a file's row. Qt's model moves
// and refuses the same (its view takes drags from itself only).
TEST_F(ChooserFiles, AFileDroppedOnAFolderRowMovesIntoIt) {
  QDir(Folder()).mkdir("sub");
  QDir(Folder()).mkdir("full");
  MakeFile(In("full/a.asm"), "there");
  MakeFile(In("a.asm"), "a");
  MakeFile(In("b.asm"), "b");
  MakeFile(In("c.asm"), "c");
  auto Dialog = Ours();
  QTreeView* View = Tree(*Dialog);
  TFolderModel* Model = Dialog->Model();
  const auto DragOf = [&](const QString& Name) {
    return std::unique_ptr<QMimeData>(Model->mimeData({Model->IndexOfName(Name)}));
  };
  const auto PointOf = [&](const QString& Name) { return View->visualRect(Model->IndexOfName(Name)).center(); };
  {
    SCOPED_TRACE("onto a folder");
    TBoxes Boxes;
    auto Mime = DragOf("a.asm");
    EXPECT_TRUE(Drop(View->viewport(), PointOf("sub"), Mime.get()));
    EXPECT_EQ(Boxes.Texts, QStringList());
    EXPECT_EQ(Bytes(In("sub/a.asm")), "a");
    EXPECT_FALSE(QFileInfo::exists(In("a.asm")));
  }
  {
    SCOPED_TRACE("onto a file's row");
    auto Mime = DragOf("b.asm");
    EXPECT_FALSE(Drop(View->viewport(), PointOf("c.asm"), Mime.get()));
    EXPECT_EQ(Bytes(In("b.asm")), "b");
    EXPECT_EQ(Bytes(In("c.asm")), "c");
  }
  {
    SCOPED_TRACE("onto a folder that has a file of that name");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Model->IndexOfName("a.asm").isValid(); }, BoundMs));
    MakeFile(In("a.asm"), "again");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Model->IndexOfName("a.asm").isValid(); }, BoundMs));
    auto Mime = DragOf("a.asm");
    TBoxes Boxes;
    Drop(View->viewport(), PointOf("full"), Mime.get());
    EXPECT_EQ(
        Boxes.Texts,
        QStringList(
            {QStringLiteral("Cannot move 'a.asm' into 'full':\n%1").arg(QString::fromLocal8Bit(strerror(EEXIST)))}));
    EXPECT_EQ(Bytes(In("full/a.asm")), "there");
    EXPECT_EQ(Bytes(In("a.asm")), "again");
  }
  {
    SCOPED_TRACE("a file replaced since the drag began");
    auto Mime = DragOf("b.asm");
    MakeFile(Outside("other.asm"), "other");
    ASSERT_EQ(rename(qPrintable(Outside("other.asm")), qPrintable(In("b.asm"))), 0);
    TBoxes Boxes;
    Drop(View->viewport(), PointOf("sub"), Mime.get());
    EXPECT_EQ(Boxes.Texts, QStringList({"Cannot move 'b.asm' into 'sub':\nIt was replaced by another file since it "
                                        "was listed."}));
    EXPECT_EQ(Bytes(In("b.asm")), "other");
    EXPECT_FALSE(QFileInfo::exists(In("sub/b.asm")));
  }

  // Qt's model, given the same drop on its folder's row.
  QTemporaryDir Fresh;
  QDir(Fresh.path()).mkpath("sub");
  QDir(Fresh.path()).mkpath("full");
  MakeFile(Fresh.filePath("full/a.asm"), "there");
  MakeFile(Fresh.filePath("a.asm"), "a");
  MakeFile(Fresh.filePath("b.asm"), "b");
  auto Qt = Qts(Fresh.path(), 4);
  QFileSystemModel* QtFiles = QtModel(*Qt);
  const auto QtDrop = [&](const QString& Name, const QString& Onto) {
    std::unique_ptr<QMimeData> Mime(QtFiles->mimeData({QtFiles->index(Fresh.filePath(Name))}));
    return QtFiles->dropMimeData(Mime.get(), Qt::MoveAction, -1, -1, QtFiles->index(Fresh.filePath(Onto)));
  };
  EXPECT_TRUE(QtDrop("b.asm", "sub"));
  EXPECT_EQ(Bytes(Fresh.filePath("sub/b.asm")), "b");
  EXPECT_FALSE(QtDrop("a.asm", "full"));
  EXPECT_EQ(Bytes(Fresh.filePath("full/a.asm")), "there");
  EXPECT_EQ(Bytes(Fresh.filePath("a.asm")), "a");
}

// A folder dropped on the side bar becomes a place that goes there; a file
// does not.
TEST_F(ChooserFiles, AFolderDroppedOnTheSideBarBecomesAPlace) {
  QDir(Root_.path()).mkpath("place");
  MakeFile(Outside("file.asm"));
  const auto MimeOf = [](const QString& Path) {
    auto Mime = std::make_unique<QMimeData>();
    Mime->setUrls({QUrl::fromLocalFile(Path)});
    return Mime;
  };
  auto Dialog = Ours();
  auto* SideBar = Dialog->findChild<QListWidget*>(QStringLiteral("sidebar"));
  ASSERT_TRUE(SideBar);
  const int Before = SideBar->count();
  const QPoint Below = SideBar->viewport()->rect().bottomLeft() + QPoint(5, -5);
  EXPECT_FALSE(Drop(SideBar->viewport(), Below, MimeOf(Outside("file.asm")).get()));
  EXPECT_EQ(SideBar->count(), Before);
  EXPECT_TRUE(Drop(SideBar->viewport(), Below, MimeOf(Outside("place")).get()));
  ASSERT_EQ(SideBar->count(), Before + 1);
  QListWidgetItem* Place = SideBar->item(Before);
  EXPECT_EQ(Place->text(), "place");
  // The same folder twice is one place.
  Drop(SideBar->viewport(), Below, MimeOf(Outside("place")).get());
  EXPECT_EQ(SideBar->count(), Before + 1);
  QTest::mouseClick(SideBar->viewport(), Qt::LeftButton, {}, SideBar->visualItemRect(Place).center());
  EXPECT_EQ(Dialog->Folder(), Outside("place"));
}

}  // namespace
