// The program in the user's language, in-process through its form, its
// chooser and its boxes: every text a person sees in German is German, but
// for the program's fixed texts and the names of files; and in a
// right-to-left language the chooser is laid out right to left, in Qt's words.

#include "Backend.h"
#include "Dialogs.h"
#include "FileTestSupport.h"
#include "Forms.h"
#include "Gui.h"
#include "ImageConversion.h"
#include "QtDriver.h"
#include "qt/ChooserDialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int BoundMs = 10000;

// The texts the program keeps word for word in every language.
const QStringList kFixedTexts = {QStringLiteral("Select a file to convert"), QStringLiteral("File already converted!")};

// Every text of Widget and what it holds that a person sees or a screen
// reader says: titles, labels, buttons, tips, actions, headers and cells (but
// the names in the first column, which are the files' own).
void CollectTexts(QWidget* Widget, QStringList& Texts) {
  const auto Add = [&Texts](const QString& Text) {
    if (!Text.isEmpty()) Texts << Text;
  };
  if (Widget->isWindow()) Add(Widget->windowTitle());
  QList<QWidget*> All = Widget->findChildren<QWidget*>();
  All.prepend(Widget);
  for (QWidget* Each : All) {
    if (!Each->isVisibleTo(Widget) && Each != Widget) continue;
    Add(Each->toolTip());
    Add(Each->accessibleName());
    Add(Each->accessibleDescription());
    for (QAction* Action : Each->actions()) Add(Action->text());
    if (auto* Label = qobject_cast<QLabel*>(Each)) Add(Label->text());
    if (auto* Button = qobject_cast<QAbstractButton*>(Each)) Add(Button->text());
    if (auto* Box = qobject_cast<QMessageBox*>(Each)) Add(Box->text()), Add(Box->informativeText());
    if (auto* Header = qobject_cast<QHeaderView*>(Each)) {
      for (int Section = 0; Section < Header->count(); ++Section)
        Add(Header->model()->headerData(Section, Header->orientation()).toString());
    } else if (auto* View = qobject_cast<QAbstractItemView*>(Each); View && View->model()) {
      const QModelIndex Root = View->rootIndex();
      const bool Names = !qobject_cast<QListWidget*>(View);
      for (int Row = 0; Row < View->model()->rowCount(Root); ++Row)
        for (int Column = Names ? 1 : 0; Column < View->model()->columnCount(Root); ++Column)
          Add(View->model()->index(Row, Column, Root).data().toString());
    }
  }
}

// The words of Texts (letters only), the fixed texts and Kept taken out first.
QSet<QString> WordsOf(const QStringList& Texts, const QStringList& Kept = {}) {
  QSet<QString> Words;
  static const QRegularExpression NotLetters(QStringLiteral("[^\\p{L}]+"));
  for (QString Text : Texts) {
    Text.remove(QLatin1Char('&'));
    for (const QString& Fixed : kFixedTexts + Kept) Text.remove(Fixed);
    for (const QString& Word : Text.split(NotLetters, Qt::SkipEmptyParts))
      if (Word.size() > 1) Words.insert(Word);
  }
  return Words;
}

// Puts the list's cursor on Name, as the arrow keys would, and waits for its preview.
void Visit(QWidget* Dialog, const QString& Name, QStringList& Texts) {
  auto* View = Dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  auto* Outcome = Dialog->findChild<QLabel*>(QStringLiteral("previewOutcome"));
  ASSERT_TRUE(View && Outcome);
  QModelIndex Found;
  for (int Row = 0; Row < View->model()->rowCount(View->rootIndex()); ++Row)
    if (View->model()->index(Row, 0, View->rootIndex()).data().toString() == Name)
      Found = View->model()->index(Row, 0, View->rootIndex());
  ASSERT_TRUE(Found.isValid()) << Name.toStdString();
  const QString Before = Outcome->text();
  View->setFocus();
  View->selectionModel()->setCurrentIndex(Found, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Outcome->text().isEmpty() && Outcome->text() != Before; }, BoundMs))
      << Name.toStdString();
  CollectTexts(Dialog, Texts);
}

class Words : public ::testing::Test {
protected:
  void SetUp() override {
    Application->Initialize();
    const std::string Sprite = "; 8x8 sprite\n" + Rows(8);
    WriteBytes(Dir / "sprite.asm", Sprite);
    for (const char* Done : {"done.asm", "done2.asm"}) {
      WriteBytes(Dir / Done, Sprite);
      ASSERT_NO_THROW(ConvertImageFile(Dir / Done));
    }
    WriteBytes(Dir / "tall.asm", "; 8x10 sprite\n" + Rows(10));
    QDir().mkpath(QString::fromStdString(Dir / "sub"));
  }
  void TearDown() override {
    Application->DestroyComponents();
    Form1 = nullptr;
    InLanguage(QLocale::system());
  }
  // The layer's catalogs for Language, loaded again as at the start.
  static void InLanguage(const QLocale& Language) {
    QLocale::setDefault(Language);
    vcl::backend::InitializeApplication();
  }
  static std::string Rows(int Count) {
    std::string Text;
    for (int Row = 0; Row < Count; ++Row) Text += "  db 0x3C\n";
    return Text;
  }

  // Runs the program's form with Steps answering its chooser and boxes.
  void RunProgram(std::vector<TModalDriver::TStep> Steps) {
    const std::size_t Expected = Steps.size();
    TModalDriver Driver(std::move(Steps), BoundMs);
    QTimer Watchdog;
    Watchdog.setSingleShot(true);
    QObject::connect(&Watchdog, &QTimer::timeout, [] { Application->Terminate(); });
    Watchdog.start(3 * BoundMs);
    Application->CreateForm(Form1);
    Application->Run();
    EXPECT_EQ(static_cast<std::size_t>(Driver.StepsDone()), Expected);
    EXPECT_FALSE(Driver.TimedOut());
    Application->DestroyComponents();
    Form1 = nullptr;
  }

  // Everything the program shows in Language: the chooser with every kind
  // of table under the cursor, the box that asks, and the box of a batch.
  QStringList TextsIn(const QLocale& Language) {
    InLanguage(Language);
    QStringList Texts;
    const QString Folder = QString::fromStdString(Dir.Path());
    const auto Choose = [&](QStringList Names) {
      return [&, Names](QWidget* Modal) {
        auto* Dialog = dynamic_cast<vcl::backend::TChooserDialog*>(Modal);
        ASSERT_NE(Dialog, nullptr);
        Dialog->ShowFolder(Folder);
        auto* View = Dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        // Every row's size, type and date, which arrive after the names.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
              const QModelIndex Root = View->rootIndex();
              if (View->model()->rowCount(Root) != 5) return false;
              for (int Row = 0; Row < 5; ++Row)
                for (int Column : {2, 3})
                  if (View->model()->index(Row, Column, Root).data().toString().isEmpty()) return false;
              return true;
            },
            BoundMs));
        if (Names.size() == 1)
          for (const char* Name : {"sprite.asm", "done.asm", "tall.asm"})
            Visit(Dialog, QString::fromLatin1(Name), Texts);
        CollectTexts(Dialog, Texts);
        QString Typed;
        for (const QString& Name : Names) Typed += (Names.size() > 1 ? "\"" + Name + "\" " : Name);
        Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(Typed);
        Dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
      };
    };
    const auto Answer = [&](QWidget* Modal) {
      ASSERT_NE(qobject_cast<QMessageBox*>(Modal), nullptr);
      CollectTexts(Modal, Texts);
      QTest::keyClick(Modal, Qt::Key_Escape);
    };
    RunProgram({Choose({"tall.asm"}), Answer});
    RunProgram({Choose({"done.asm", "done2.asm"}), Answer});
    return Texts;
  }

  TTempFolder Dir;
};

// No English word in German but the fixed texts and the files' names: the
// labels, buttons and column headers (Qt's catalog), the Type column (Qt's
// words, the file-type database's descriptions), the preview's lines and the
// boxes (the program's catalog). The words found in the English run are the
// English ones; those German shares with it are listed here. (The
// conversion's reasons for refusing a table are the conversion's words,
// which the terminal shares, and are English still: tables it refuses are
// left out, and its reason in the box that asks is taken out.)
TEST_F(Words, TheGermanProgramShowsNoEnglishWord) {
  if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm"))
    GTEST_SKIP() << "Qt's translations are not installed";
  const QSet<QString> English = WordsOf(TextsIn(QLocale::c()));
  const QStringList GermanTexts = TextsIn(QLocale(QLocale::German, QLocale::Germany));
  // The box that asks names the conversion's reason first, in the conversion's words.
  const QStringList Conversions = {QString::fromStdString(ConversionErrorOf(Dir / "tall.asm"))};
  QSet<QString> Shared = WordsOf(GermanTexts, Conversions) & English;
  // The files' and folders' own names (the side bar names the home folder),
  // and words German has as English has them ("Suchen in:", "Computer").
  QSet<QString> Allowed = WordsOf({QString::fromStdString(Dir.Path()), QDir::homePath(), "sprite done tall asm sub"});
  Allowed += {"Name", "OK", "Computer", "in"};
  Shared -= Allowed;
  QStringList Found = Shared.values();
  Found.sort();
  EXPECT_TRUE(Found.isEmpty()) << "English in German: " << Found.join(' ').toStdString()
                               << "\n  in: " << GermanTexts.join(" | ").toStdString();
  // The program's fixed texts stay as they are; what the German run showed was German.
  EXPECT_TRUE(GermanTexts.contains("Select a file to convert"));
  for (const char* Shown :
       {"Vorschau", "8 × 8 Pixel, wird umgewandelt", "8 × 8 Pixel, bereits umgewandelt", "Verzeichnis", "&Nein"})
    EXPECT_TRUE(GermanTexts.contains(QString::fromUtf8(Shown))) << Shown;
}

// In Arabic the chooser is laid out right to left, with Qt's words where its
// catalog has them, as Qt's own chooser is.
TEST_F(Words, ArabicLaysTheChooserOutRightToLeft) {
  if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ar.qm"))
    GTEST_SKIP() << "Qt's translations are not installed";
  InLanguage(QLocale(QLocale::Arabic, QLocale::Egypt));
  EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
  QFileDialog Qts(nullptr, QString(), QString::fromStdString(Dir.Path()));
  Qts.setOption(QFileDialog::DontUseNativeDialog);
  RunProgram({[&](QWidget* Modal) {
    auto* Dialog = dynamic_cast<vcl::backend::TChooserDialog*>(Modal);
    ASSERT_NE(Dialog, nullptr);
    EXPECT_TRUE(Dialog->isRightToLeft());
    auto* Buttons = Dialog->findChild<QDialogButtonBox*>();
    QPushButton* Open = Buttons->button(QDialogButtonBox::Open);
    QPushButton* Cancel = Buttons->button(QDialogButtonBox::Cancel);
    ASSERT_TRUE(Open && Cancel);
    const auto Left = [](QWidget* Widget) { return Widget->mapToGlobal(QPoint(0, 0)).x(); };
    auto* QtsButtons = Qts.findChild<QDialogButtonBox*>();
    Qts.show();
    ASSERT_TRUE(QtsButtons);
    QPushButton* QtsOpen = QtsButtons->button(QDialogButtonBox::Open);
    QPushButton* QtsCancel = QtsButtons->button(QDialogButtonBox::Cancel);
    // The buttons in Qt's order and Qt's words; the labels before their fields, on the right.
    EXPECT_EQ(Left(Open) < Left(Cancel), Left(QtsOpen) < Left(QtsCancel));
    EXPECT_EQ(Open->text(), QtsOpen->text());
    EXPECT_EQ(Cancel->text(), QtsCancel->text());
    for (const char* Name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
      auto* Ours = Dialog->findChild<QLabel*>(QLatin1String(Name));
      auto* Theirs = Qts.findChild<QLabel*>(QLatin1String(Name));
      ASSERT_TRUE(Ours && Theirs) << Name;
      EXPECT_EQ(Ours->text(), Theirs->text()) << Name;
      EXPECT_GT(Left(Ours), Left(Ours->buddy())) << Name << " is not right of its field";
    }
    auto* View = Dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* QtsView = Qts.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_TRUE(View && QtsView);
    for (int Column = 0; Column < 4; ++Column)
      EXPECT_EQ(View->model()->headerData(Column, Qt::Horizontal).toString(),
                QtsView->model()->headerData(Column, Qt::Horizontal).toString());
    // The first column at the right.
    EXPECT_GT(View->header()->sectionViewportPosition(0), View->header()->sectionViewportPosition(1));
    Qts.hide();
    QTest::keyClick(Dialog, Qt::Key_Escape);
  }});
}

}  // namespace
