// The chooser's folder listing on real folders: which rows, in which order,
// what it reads, and how it follows the folder while it is shown.

#include "qt/FolderModel.h"
#include "qt/FolderSys.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLibraryInfo>
#include <QMap>
#include <QLocale>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using vcl::backend::TFolderModel;

namespace {

// The limit in milliseconds for each wait below. qWaitFor returns as soon as its condition holds,
// so a test that passes doesn't spend it; only a failing one does.
constexpr int BoundMs = 20000;

// gtest builds a new fixture for each test, so each starts with its own empty temporary folder and
// nothing one test creates shows up in another's rows.
class FolderModel : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // QApplication keeps references to argc and argv for as long as it lives, and it is never
    // deleted here, so these have to be static rather than locals of this function.
    static int Argc = 1;
    static char Arg0[] = "folder_model_tests";
    static char* Argv[] = {Arg0, nullptr};
    if (!QApplication::instance()) new QApplication(Argc, Argv);
  }
  // A fixed default locale keeps name order, size and date texts independent of the machine's
  // settings. A test that needs another locale sets it itself, and TearDown puts the C locale back
  // even after a failed assertion. If the temporary folder could not be made, the fatal check here
  // keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(Temp_.isValid());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  void TearDown() override { QLocale::setDefault(QLocale::c()); }

  QString Path(const QString& Name) const { return Temp_.filePath(Name); }
  // Opening with WriteOnly empties a file that exists, and resize then gives it exactly Size bytes
  // without writing any content. A fatal check ends only this helper, not the test that called it.
  // The parent folder has to exist.
  void MakeFile(const QString& Name, qint64 Size = 0) const {
    QFile File(Path(Name));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly)) << Name.toStdString();
    ASSERT_TRUE(File.resize(Size));
  }
  void MakeFolder(const QString& Name) const { ASSERT_TRUE(QDir(Temp_.path()).mkpath(Name)); }

  // A snapshot of the name column as a view would show it. It doesn't run the event loop, so
  // callers that expect a change call it again from within qWaitFor.
  static QStringList Names(const TFolderModel& Model) {
    QStringList Result;
    for (int Row = 0; Row < Model.rowCount(); ++Row)
      Result << Model.data(Model.index(Row, TFolderModel::NameColumn)).toString();
    return Result;
  }
  // Lists the temporary folder and waits until the whole of it is in the rows.
  void List(TFolderModel& Model) const {
    // The rows need not be complete when SetFolder returns; qWaitFor runs the event loop until
    // they are. Filters and spies meant to affect or see the first listing must be set before this
    // call.
    Model.SetFolder(Temp_.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Model.Listed(); }, BoundMs)) << "the folder was never listed";
  }

  // Removes the folder and its contents when destroyed. As a member it outlives the test body's
  // locals, so the models are gone before the folder they show.
  QTemporaryDir Temp_;
};

// With numeric order the digits compare as numbers, 2 < 3 < 10, giving file2, File3, file10. In
// the C locale they compare character by character, '1' before '2', so file10 comes first. There
// the folded ä also lies beyond z, which puts Äpfel last.
TEST_F(FolderModel, FoldersComeFirstThenNamesInTheLocalesNumericOrder) {
  struct TCase {
    const char* Locale;
    QStringList Expected;
  };
  // German puts the umlaut beside its letter, Swedish after Z; the C locale
  // (LANG=C.UTF-8) compares case-folded code points, with no numeric order,
  // as QCollator does there.
  const TCase Cases[] = {
      {"de_DE", {"Alpha", "zeta", "Apfel", "Äpfel", "Birne", "file2", "File3", "file10", "Zitrone"}},
      {"sv_SE", {"Alpha", "zeta", "Apfel", "Birne", "file2", "File3", "file10", "Zitrone", "Äpfel"}},
      {"C", {"Alpha", "zeta", "Apfel", "Birne", "file10", "file2", "File3", "Zitrone", "Äpfel"}},
  };
  MakeFolder("zeta");
  MakeFolder("Alpha");
  for (const char* Name : {"file10", "file2", "File3", "Zitrone", "Äpfel", "Apfel", "Birne"}) MakeFile(Name);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Locale);
    QLocale::setDefault(QLocale(QString::fromLatin1(Case.Locale)));
    TFolderModel Model;
    List(Model);
    EXPECT_EQ(Names(Model), Case.Expected);
    // In all three lists rows 0 and 1 are the folders and row 2 is the first file, so these two
    // checks pin the boundary between the groups.
    EXPECT_TRUE(Model.IsFolder(Model.index(1, 0)));
    EXPECT_FALSE(Model.IsFolder(Model.index(2, 0)));
  }
}

// The system's locale, as Qt's chooser takes it: QCollator orders by the
// locale LC_COLLATE names, which may not be LANG's (LANG=en_US.UTF-8 with
// LC_COLLATE=C.UTF-8, and the reverse: the ctest cases
// FolderModel.collation_of_lc_collate*).
TEST_F(FolderModel, NamesInTheOrderOfQtsCollatorForTheSystemLocale) {
  // This must come before the QCollator is built, since a default-constructed collator takes its
  // collation from the default locale at that moment. The expected order is computed rather than
  // written out because it depends on the environment the test runs in.
  QLocale::setDefault(QLocale::system());
  QStringList Files = {"file10", "file2", "File3", "_x", "Zitrone", "Äpfel", "Apfel", "Birne", "été", "f"};
  for (const QString& Name : Files) MakeFile(Name);
  QCollator Order;
  Order.setNumericMode(true);
  Order.setCaseSensitivity(Qt::CaseInsensitive);
  std::sort(Files.begin(), Files.end(), Order);
  TFolderModel Model;
  List(Model);
  EXPECT_EQ(Names(Model).join(u' ').toStdString(), Files.join(u' ').toStdString())
      << "LANG's locale " << QLocale::system().name().toStdString() << ", LC_COLLATE's "
                                 << QLocale::system().collation().name().toStdString();
}

// Patterns apply to files only: sub.d stays in every case, even where nothing matches. "*.asm"
// leaves out c.ASM, whose case differs, and the file asm, which has no dot. Showing hidden names
// doesn't bypass the patterns, so .hidden.asm appears because it passes both tests.
TEST_F(FolderModel, PatternsAndHiddenNamesChooseTheRows) {
  MakeFolder("sub.d");
  MakeFolder(".cache");
  for (const char* Name : {"a.asm", "b.inc", "c.ASM", "notes.txt", ".hidden.asm", "asm"}) MakeFile(Name);
  struct TCase {
    const char* What;
    QStringList Patterns;
    bool Hidden;
    QStringList Expected;
  };
  const TCase Cases[] = {
      {"no pattern", {}, false, {"sub.d", "a.asm", "asm", "b.inc", "c.ASM", "notes.txt"}},
      {"one pattern, case as written", {"*.asm"}, false, {"sub.d", "a.asm"}},
      {"two patterns", {"*.asm", "*.inc"}, false, {"sub.d", "a.asm", "b.inc"}},
      {"hidden shown", {"*.asm"}, true, {".cache", "sub.d", ".hidden.asm", "a.asm"}},
      {"a pattern nothing matches", {"*.hex"}, false, {"sub.d"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    TFolderModel Model;
    // Both settings are made before the listing, so this covers the first fill; the next test
    // changes them while rows are shown.
    Model.SetNameFilters(Case.Patterns);
    Model.SetShowHidden(Case.Hidden);
    List(Model);
    EXPECT_EQ(Names(Model), Case.Expected);
  }
}

TEST_F(FolderModel, ChangedPatternsAndHiddenNamesApplyToTheRowsShown) {
  for (const char* Name : {"a.asm", "b.inc", ".hidden.asm"}) MakeFile(Name);
  TFolderModel Model;
  // Attached before the listing so that it checks the signals of every row change from the first
  // one on. In Fatal mode an inconsistent insertion or removal aborts the program at that point.
  QAbstractItemModelTester Tester(&Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  List(Model);
  ASSERT_EQ(Names(Model), QStringList({"a.asm", "b.inc"}));
  // A persistent index follows its row through insertions and removals but turns invalid if the
  // row is removed or the model is reset. Here a.asm stays at row 0 when b.inc goes, then moves to
  // row 1 when .hidden.asm is inserted above it.
  const QPersistentModelIndex Kept = Model.IndexOfName("a.asm");
  Model.SetNameFilters({"*.asm"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return Names(Model) == QStringList({"a.asm"}); }, BoundMs))
      << Names(Model).join(',').toStdString();
  Model.SetShowHidden(true);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return Names(Model) == QStringList({".hidden.asm", "a.asm"});
      },
      BoundMs))
      << Names(Model).join(',').toStdString();
  // The row shown all along is the same row (a view keeps it selected).
  ASSERT_TRUE(Kept.isValid());
  EXPECT_EQ(Kept.data().toString(), "a.asm");
}

TEST_F(FolderModel, LinksCountAsWhatTheyPointTo) {
  MakeFolder("real");
  MakeFile("plain");
  ASSERT_EQ(symlink(qPrintable(Path("real")), qPrintable(Path("link-to-folder"))), 0);
  ASSERT_EQ(symlink(qPrintable(Path("plain")), qPrintable(Path("a-link-to-file"))), 0);
  // The target "nowhere" is never created. The link is still listed, and it sorts among the files
  // because it leads to no folder.
  ASSERT_EQ(symlink(qPrintable(Path("nowhere")), qPrintable(Path("dangling"))), 0);
  TFolderModel Model;
  List(Model);
  ASSERT_EQ(Names(Model), QStringList({"link-to-folder", "real", "a-link-to-file", "dangling", "plain"}));
  EXPECT_TRUE(Model.IsFolder(Model.IndexOfName("link-to-folder")));
  EXPECT_TRUE(Model.data(Model.IndexOfName("link-to-folder"), TFolderModel::IsFolderRole).toBool());
  EXPECT_FALSE(Model.IsFolder(Model.IndexOfName("dangling")));
  EXPECT_EQ(Model.FilePath(Model.IndexOfName("plain")), Path("plain"));
  EXPECT_EQ(Model.data(Model.IndexOfName("plain"), TFolderModel::PathRole).toString(), Path("plain"));
  // Looking up a name is case-sensitive, although the sorting is not.
  EXPECT_FALSE(Model.IndexOfName("Plain").isValid());
}

TEST_F(FolderModel, FilesCreatedRemovedAndRenamedWhileShownAppearAndGo) {
  MakeFile("keep");
  MakeFile("old");
  TFolderModel Model;
  QAbstractItemModelTester Tester(&Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  List(Model);
  // Starts at row 0 and moves to row 1 when "added" is inserted above. It must stay valid through
  // the rename and removal too, so the model may not rebuild its rows from scratch.
  const QPersistentModelIndex Kept = Model.IndexOfName("keep");
  MakeFile("added");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return Names(Model) == QStringList({"added", "keep", "old"});
      },
      BoundMs))
      << Names(Model).join(',').toStdString();
  ASSERT_TRUE(QFile::rename(Path("old"), Path("new")));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return Names(Model) == QStringList({"added", "keep", "new"});
      },
      BoundMs))
      << Names(Model).join(',').toStdString();
  // Two changes with no event loop between them, so the model may learn of both together; the rows
  // must end up showing both.
  ASSERT_TRUE(QFile::remove(Path("added")));
  MakeFolder("folder");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return Names(Model) == QStringList({"folder", "keep", "new"});
      },
      BoundMs))
      << Names(Model).join(',').toStdString();
  // "folder" would come before "keep" by name alone, so the order doesn't show that it was
  // recognised as a folder.
  EXPECT_TRUE(Model.IsFolder(Model.index(0, 0)));
  ASSERT_TRUE(Kept.isValid());
  EXPECT_EQ(Kept.data().toString(), "keep");
}

// The sizes 5 and 7 tell the files apart after a rename: second.asm still having 7 bytes proves
// the refused rename did not replace it.
TEST_F(FolderModel, EditingANameRenamesTheEntryButNeverOverAnother) {
  MakeFile("first.asm", 5);
  MakeFile("second.asm", 7);
  TFolderModel Model;
  List(Model);
  EXPECT_FALSE(Model.setData(Model.IndexOfName("first.asm"), "second.asm"));
  EXPECT_EQ(QFileInfo(Path("second.asm")).size(), 7);
  // A name with a slash would move the entry to another folder, so it is refused.
  EXPECT_FALSE(Model.setData(Model.IndexOfName("first.asm"), "sub/x.asm"));
  // The rename on disk is complete when setData returns true, which is why the next two checks
  // don't wait. The rows may follow later.
  ASSERT_TRUE(Model.setData(Model.IndexOfName("first.asm"), "renamed.asm"));
  EXPECT_EQ(QFileInfo(Path("renamed.asm")).size(), 5);
  EXPECT_FALSE(QFileInfo::exists(Path("first.asm")));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return Names(Model) == QStringList({"renamed.asm", "second.asm"});
      },
      BoundMs))
      << Names(Model).join(',').toStdString();
}

// Many changes at once, spread over the rows: each row shown stays on its entry.
TEST_F(FolderModel, ScatteredChangesKeepTheRowsInOrder) {
  // The set iterates in numeric order, the same order the model gives these names (n2 before n10),
  // so it can be turned straight into the expected rows.
  std::set<int> Expected;
  for (int I = 0; I < 2000; I += 2) {
    MakeFile(QStringLiteral("n%1").arg(I));
    Expected.insert(I);
  }
  TFolderModel Model;
  QAbstractItemModelTester Tester(&Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  List(Model);
  // Kept rows all over the folder, as a view's selection holds them.
  std::vector<std::pair<QString, QPersistentModelIndex>> Kept;
  // The kept numbers are 2, 42, 82 and so on. Below, multiples of 20 are removed and odd numbers
  // are added, so no kept file is deleted and each of these indexes must survive.
  for (int I = 2; I < 2000; I += 40)
    Kept.emplace_back(QStringLiteral("n%1").arg(I), Model.IndexOfName(QStringLiteral("n%1").arg(I)));
  for (int I = 0; I < 2000; I += 20) {
    ASSERT_TRUE(QFile::remove(Path(QStringLiteral("n%1").arg(I))));
    Expected.erase(I);
  }
  for (int I = 1; I < 2000; I += 30) {
    MakeFile(QStringLiteral("n%1").arg(I));
    Expected.insert(I);
  }
  QStringList Wanted;
  for (const int I : Expected) Wanted << QStringLiteral("n%1").arg(I);
  // 1000 files less 100 removed plus 67 added leaves 967 rows. Only the count is printed on
  // failure, since the full lists would be unreadable.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Names(Model) == Wanted; }, BoundMs)) << Model.rowCount();
  // The rows do move under these indexes: n42 starts at row 21, loses n0, n20 and n40 above it and
  // gains n1 and n31, so it must end at row 20 and still name n42.
  for (const auto& [Name, Index] : Kept) {
    ASSERT_TRUE(Index.isValid()) << Name.toStdString();
    EXPECT_EQ(Index.data().toString(), Name);
  }
}

TEST_F(FolderModel, AFolderThatCannotBeReadIsReported) {
  TFolderModel Model;
  // QSignalSpy::wait counts only signals that arrive while it runs. The failure therefore has to
  // be reported from the event loop, not from inside SetFolder.
  QSignalSpy Failed(&Model, &TFolderModel::ListingFailed);
  Model.SetFolder(Path("missing"));
  ASSERT_TRUE(Failed.wait(BoundMs));
  EXPECT_EQ(Failed.at(0).at(0).toString(), QString::fromLocal8Bit(strerror(ENOENT)));
  EXPECT_EQ(Model.rowCount(), 0);
  EXPECT_FALSE(Model.Listed());
}

// Run by an unprivileged user (root reads every folder): a child drops to
// nobody and must see the folder refused.
TEST_F(FolderModel, AFolderWithoutReadPermissionIsReported) {
  MakeFolder("closed");
  MakeFile("closed/inside");
  // A QTemporaryDir is open to its owner alone. Without this, the unprivileged child would be
  // refused at the parent folder and never reach "closed" itself.
  ASSERT_EQ(chmod(qPrintable(Temp_.path()), 0755), 0);
  ASSERT_EQ(chmod(qPrintable(Path("closed")), 0), 0);
  const QString Closed = Path("closed");
  // In this style the child starts the test program anew and runs this test up to the EXPECT_EXIT,
  // instead of continuing from a fork of a process that may have other threads running. The child
  // so makes its own temporary folder. In the child, groups are dropped before the user id,
  // because afterwards it would lack the right to change them. Exit code 3 means the drop failed,
  // 4 that no signal came, 5 a wrong message or unexpected rows.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
          _exit(3);
        TFolderModel Model;
        QSignalSpy Failed(&Model, &TFolderModel::ListingFailed);
        Model.SetFolder(Closed);
        if (!Failed.wait(BoundMs)) _exit(4);
        _exit(Failed.at(0).at(0).toString() == QString::fromLocal8Bit(strerror(EACCES)) && Model.rowCount() == 0 ? 0
                                                                                                                 : 5);
      },
      ::testing::ExitedWithCode(0), "");
  // Gives the access back so that the temporary folder can be emptied and removed.
  chmod(qPrintable(Path("closed")), 0755);
}

TEST_F(FolderModel, AHundredThousandFilesAreAllListedInOrder) {
  constexpr int Count = 100000;
  const QByteArray Folder = QFile::encodeName(Temp_.path());
  // The numbers have no leading zeros, so row N holds fN only if the digits are compared as
  // numbers.
  for (int I = 0; I < Count; ++I) {
    const std::string Name = Folder.toStdString() + "/f" + std::to_string(I);
    const int Fd = open(Name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(Fd, 0);
    close(Fd);
  }
  TFolderModel Model;
  QSignalSpy Listed(&Model, &TFolderModel::FolderListed);
  List(Model);
  ASSERT_EQ(Model.rowCount(), Count);
  // The signal marks the end of the whole listing, so it comes once however the rows were
  // delivered.
  EXPECT_EQ(Listed.count(), 1);
  for (int Row = 0; Row < Count; ++Row) {
    const QString Name = Model.data(Model.index(Row, 0)).toString();
    // Stops at the first wrong row; an EXPECT for each row could print a hundred thousand
    // failures.
    if (Name != QStringLiteral("f%1").arg(Row)) FAIL() << "row " << Row << " is " << Name.toStdString();
  }
  EXPECT_EQ(Model.IndexOfName("f77777").row(), 77777);
}

// Counts the details read, by name.
class TCountingSys : public vcl::backend::TFolderSys {
public:
  // May run on another thread than the test's, hence the lock. The inner scope releases it before
  // the real stat, so a slow one can't hold up Seen().
  int FstatAt(int Folder, const char* Name, struct stat* Info, int Flags) override {
    {
      const std::lock_guard Lock(Mutex);
      Asked.insert(Name);
    }
    return TFolderSys::FstatAt(Folder, Name, Info, Flags);
  }
  // Returns a copy made under the lock, which the caller can read while further stats come in.
  // Being a set, it tells which names were asked for, not how often.
  std::set<std::string> Seen() {
    const std::lock_guard Lock(Mutex);
    return Asked;
  }
  std::mutex Mutex;
  std::set<std::string> Asked;
};

TEST_F(FolderModel, DetailsAreReadOnlyForTheRowsAskedFor) {
  // Each size is the row's number times 1000, so a size shown in the wrong row would be noticed.
  for (int I = 0; I < 50; ++I) MakeFile(QStringLiteral("f%1").arg(I), I * 1000);
  TCountingSys Sys;
  // Sys and Seam are declared before the model and so are destroyed after it; a model still
  // reading details must not outlive the object it reads through.
  const vcl::backend::TScopedFolderSys Seam(Sys);
  TFolderModel Model;
  List(Model);
  EXPECT_TRUE(Sys.Seen().empty()) << "listing a folder of plain files read details";
  const QModelIndex Size = Model.index(7, TFolderModel::SizeColumn);
  const QModelIndex Date = Model.index(7, TFolderModel::DateColumn);
  ASSERT_EQ(Model.data(Model.index(7, 0)).toString(), "f7");
  QSignalSpy Changed(&Model, &TFolderModel::dataChanged);
  // The first request answers with an empty text and starts the reading; the text is there on a
  // later request. The spy is set up beforehand so that the dataChanged announcing it is not
  // missed.
  EXPECT_EQ(Model.data(Size).toString(), "") << "the size came from the GUI thread";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Model.data(Size).toString().isEmpty(); }, BoundMs));
  EXPECT_GE(Changed.count(), 1);
  EXPECT_EQ(Model.data(Size).toString(), QLocale().formattedDataSize(7000));
  const QDateTime Modified = QFileInfo(Path("f7")).lastModified();
  EXPECT_EQ(Model.data(Date).toString(), QLocale().toString(Modified, QLocale::ShortFormat));
  // The size and the date of one row needed only that file's details, and the other 49 files were
  // left alone.
  EXPECT_EQ(Sys.Seen(), std::set<std::string>({"f7"}));
  // Must follow the check of Seen(), because asking for row 8 starts reading f8 as well.
  EXPECT_EQ(Model.data(Model.index(8, TFolderModel::SizeColumn)).toString(), "");
  // A file's type is the file-type database's, found off the GUI thread too.
  const QModelIndex Type = Model.index(9, TFolderModel::TypeColumn);
  EXPECT_EQ(Model.data(Type).toString(), "") << "the type came from the GUI thread";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Model.data(Type).toString().isEmpty(); }, BoundMs));
}

// A file system where a stat waits until the test lets it go (or a bound runs out).
class THeldSys : public vcl::backend::TFolderSys {
public:
  // Entered is set before the lock is taken, so the test can tell that a stat has begun while it
  // is still being held.
  int FstatAt(int Folder, const char* Name, struct stat* Info, int Flags) override {
    Entered = true;
    std::unique_lock Lock(Mutex);
    // Waiting gives up the mutex, which lets Release() take it. The condition covers both a
    // spurious wake-up and a release that came before the wait. The time limit lets the thread
    // finish even if a failed assertion leaves the test before Release() is called.
    Wake.wait_for(Lock, std::chrono::seconds(20), [&] { return Released; });
    return TFolderSys::FstatAt(Folder, Name, Info, Flags);
  }
  // The flag changes under the mutex so that a thread between testing it and going to sleep can't
  // miss the wake-up. It stays set, so later stats pass without waiting.
  void Release() {
    {
      const std::lock_guard Lock(Mutex);
      Released = true;
    }
    Wake.notify_all();
  }
  std::atomic<bool> Entered{false};
  std::mutex Mutex;
  std::condition_variable Wake;
  bool Released = false;
};

TEST_F(FolderModel, AStatThatHangsNeverHoldsTheRows) {
  for (int I = 0; I < 10; ++I) MakeFile(QStringLiteral("f%1").arg(I), 100);
  THeldSys Sys;
  const vcl::backend::TScopedFolderSys Seam(Sys);
  TFolderModel Model;
  List(Model);
  const QModelIndex Size = Model.index(0, TFolderModel::SizeColumn);
  EXPECT_EQ(Model.data(Size).toString(), "");
  // Without this wait the checks below could pass before any stat was being held and would prove
  // nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Sys.Entered.load(); }, BoundMs));
  // The stat hangs on its thread; the rows still answer, and still change.
  EXPECT_EQ(Model.data(Size).toString(), "");
  EXPECT_EQ(Model.data(Model.index(3, 0)).toString(), "f3");
  // The new file has to appear while the stat is still held, so following the folder may not
  // depend on the thread that reads details. "new" sorts after the f names, which leaves Size
  // pointing at f0 in row 0.
  MakeFile("new");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Model.IndexOfName("new").isValid(); }, BoundMs));
  Sys.Release();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return Model.data(Size).toString() == QLocale().formattedDataSize(100); }, BoundMs));
}

// Each expected order differs from the one before it, so no wait can be satisfied by rows left
// over from the previous sort.
TEST_F(FolderModel, SortingByEachColumnAndBackwards) {
  MakeFolder("folder");
  MakeFile("big.asm", 3000);
  MakeFile("small.inc", 10);
  MakeFile("middle", 200);
  {
    // A picture by its content (it has no suffix): its type comes before the others' "unknown".
    QFile Picture(Path("middle"));
    // ReadWrite doesn't empty the file, so writing 8 bytes at the start leaves the size at 200,
    // between 10 and 3000 as the size order needs.
    ASSERT_TRUE(Picture.open(QIODevice::ReadWrite));
    Picture.write("\x89PNG\r\n\x1a\n", 8);
  }
  // Called only after the contents are written, since writing would set the modification time
  // again. The two entries are the access and the modification time.
  auto SetModified = [&](const char* Name, time_t Seconds) {
    const timespec Times[2] = {{Seconds, 0}, {Seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, qPrintable(Path(Name)), Times, 0), 0) << Name;
  };
  SetModified("small.inc", 1000000000);
  SetModified("big.asm", 1100000000);
  SetModified("middle", 1200000000);
  TFolderModel Model;
  QAbstractItemModelTester Tester(&Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  List(Model);
  const QPersistentModelIndex Big = Model.IndexOfName("big.asm");
  Model.sort(TFolderModel::SizeColumn);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return Names(Model) == QStringList({"folder", "small.inc", "middle", "big.asm"});
      },
      BoundMs))
      << Names(Model).join(',').toStdString();
  // big.asm was at row 1 in name order; the persistent index has to move with it to row 3.
  EXPECT_EQ(Big.row(), 3);
  Model.sort(TFolderModel::DateColumn);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return Names(Model) == QStringList({"folder", "small.inc", "big.asm", "middle"});
      },
      BoundMs))
      << Names(Model).join(',').toStdString();
  // Descending order turns the whole list round, the folders included, so the folder comes last
  // here.
  Model.sort(TFolderModel::NameColumn, Qt::DescendingOrder);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return Names(Model) == QStringList({"small.inc", "middle", "big.asm", "folder"});
      },
      BoundMs))
      << Names(Model).join(',').toStdString();
  // The order defaults to ascending, so the folder is first again. big.asm and small.inc have the
  // same type and fall back to name order, the reverse of how the previous sort left them.
  Model.sort(TFolderModel::TypeColumn);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return Names(Model) == QStringList({"folder", "middle", "big.asm", "small.inc"});
      },
      BoundMs))
      << Names(Model).join(',').toStdString();
  EXPECT_EQ(Model.data(Model.IndexOfName("big.asm"), Qt::DisplayRole).toString(), "big.asm");
  EXPECT_EQ(Model.data(Model.IndexOfName("folder").siblingAtColumn(TFolderModel::TypeColumn)).toString(), "Folder");
  EXPECT_EQ(Model.headerData(TFolderModel::DateColumn, Qt::Horizontal).toString(), "Date Modified");
}

}  // namespace

namespace {

// What Qt's own model (as its chooser shows it, with Qt's catalog for the
// language loaded) says of each entry's type, once it has said it of all.
std::map<std::string, std::string> Plain(const QMap<QString, QString>& Map) {
  // gtest can print a map of standard strings, so a mismatch shows the differing entries in
  // readable form.
  std::map<std::string, std::string> Result;
  for (auto It = Map.begin(); It != Map.end(); ++It) Result[It.key().toStdString()] = It.value().toStdString();
  return Result;
}

QMap<QString, QString> QtsTypes(const QString& Folder) {
  QFileSystemModel Qts;
  // Its chooser leaves out FIFOs and links that lead nowhere; ours lists them, in Qt's words.
  Qts.setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
  // Qt's model loads in the background and needs the event loop, so the types are gathered by
  // asking repeatedly. Each round starts with a cleared map and gives up at the first entry whose
  // type is not known yet.
  const QModelIndex Root = Qts.setRootPath(Folder);
  QMap<QString, QString> Types;
  (void)QTest::qWaitFor(
      [&] {
        Types.clear();
        for (int Row = 0; Row < Qts.rowCount(Root); ++Row) {
          const QModelIndex Index = Qts.index(Row, 0, Root);
          if (Qts.type(Index).isEmpty()) return false;
          Types[Qts.fileName(Index)] = Qts.type(Index);
        }
        // No rows means the folder has not been loaded yet, so an empty result counts as
        // unfinished.
        return !Types.isEmpty();
      },
      BoundMs);
  return Types;
}

// The model must already be listed: with no rows the wait ends at once and returns an empty map.
// Asking for a type is also what gets it read, so each round both collects answers and requests
// the next missing one.
QMap<QString, QString> OurTypes(TFolderModel& Model) {
  QMap<QString, QString> Types;
  (void)QTest::qWaitFor(
      [&] {
        Types.clear();
        for (int Row = 0; Row < Model.rowCount(); ++Row) {
          const QString Type = Model.data(Model.index(Row, TFolderModel::TypeColumn)).toString();
          if (Type.isEmpty()) return false;
          Types[Model.data(Model.index(Row, TFolderModel::NameColumn)).toString()] = Type;
        }
        return true;
      },
      BoundMs);
  return Types;
}

}  // namespace

// The Type column says what Qt's chooser says, in the user's language: Qt's
// own words for a folder, a FIFO and a link that leads nowhere, and the
// file-type database's description of each file, by its name where the
// database knows the name, else by its content. In German (whose Qt catalog
// has these words) and in Arabic and Hebrew (whose catalogs have not: Qt's
// chooser shows them in English there, and so does ours).
TEST_F(FolderModel, TypesInTheWordsOfQtsChooser) {
  const QString Catalogs = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!QFile::exists(Catalogs + "/qtbase_de.qm")) GTEST_SKIP() << "Qt's translations are not installed";
  MakeFolder("sub");
  // The lengths are given for the contents written as byte escapes because a plain C string would
  // end at a zero byte, as in the archive's four bytes. "noname" has neither a suffix nor a known
  // name, so only its bytes can decide its type.
  for (const auto& [Name, Content] : std::vector<std::pair<QString, QByteArray>>{
           {"sprite.asm", "; 8x8 sprite\n  db 0x3C\n"},
           {"picture.png", QByteArray("\x89PNG\r\n\x1a\n", 8)},
           {"notes.txt", "words\n"},
           {"Makefile", "all:\n"},
           {"archive.tar.gz", QByteArray("\x1f\x8b\x08\x00", 4)},
           {"empty.inc", ""},
           {"noname", QByteArray::fromHex("7f454c46020101")},
       }) {
    QFile File(Path(Name));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(Content);
  }
  // Opening a FIFO for reading waits until something writes to it, so a type lookup that tried its
  // content would hang here.
  ASSERT_EQ(mkfifo(qPrintable(Path("pipe")), 0600), 0);
  ASSERT_EQ(symlink("nowhere", qPrintable(Path("gone"))), 0);
  for (const char* Language : {"en_US", "de_DE", "ar_EG", "he_IL"}) {
    SCOPED_TRACE(Language);
    // Has to precede loading the catalog, which is chosen by the default locale, and building
    // either model. If no catalog loads, the texts stay in English for both sides.
    QLocale::setDefault(QLocale(QString::fromLatin1(Language)));
    QTranslator Qts;
    if (Qts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), Catalogs))
      QCoreApplication::installTranslator(&Qts);
    const QMap<QString, QString> Expected = QtsTypes(Temp_.path());
    TFolderModel Model;
    List(Model);
    EXPECT_EQ(Plain(OurTypes(Model)), Plain(Expected));
    // Seven files, the folder, the FIFO and the dangling link. Without this count, two empty maps
    // would compare as equal.
    EXPECT_EQ(Expected.size(), 10);
    if (QLatin1String(Language) == QLatin1String("de_DE")) {
      // Shows that the German catalog is really in use; otherwise both sides could agree in
      // English and the comparison would say nothing about translation.
      EXPECT_EQ(Expected.value("sub"), "Verzeichnis");
      EXPECT_NE(Expected.value("notes.txt"), "plain text document") << "the database has no German here";
    }
    // The application doesn't own the translator, which ends with this round of the loop, and the
    // next language must not find German words still installed.
    QCoreApplication::removeTranslator(&Qts);
  }
}
