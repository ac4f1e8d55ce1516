// The layer's own promises: ownership, form creation around a failing
// OnCreate, exceptions in the message loop, message box buttons, and the
// chooser's first size.

#include "Dialogs.h"
#include "ExtCtrls.h"
#include "FileTestSupport.h"
#include "Forms.h"
#include "QtDriver.h"
#include "qt/ChooserDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// The form's handlers are fixed member functions, so each test puts its own behaviour in these
// two. CreateBody must be set before CreateForm, which runs the create handler.
std::function<void()> CreateBody;
std::function<void()> TickBody;

class TTestForm : public TForm {
public:
  TTimer* Timer1 = nullptr;
  void FormCreate(TObject*) {
    // An unset body is skipped, because calling an empty std::function throws, and that would
    // bring up an exception box the test did not ask for.
    if (CreateBody) CreateBody();
  }
  void Timer1Timer(TObject*) {
    if (TickBody) TickBody();
  }
  explicit TTestForm(TComponent* Owner) : TForm(Owner) {
    // Stored settings refer to fields and handlers by name, and a name that is not published is an
    // error. Publishing in the constructor has the names ready before settings are applied.
    Publish("TTestForm", {Field("Timer1", Timer1), Handler("FormCreate", &TTestForm::FormCreate),
                          Handler("Timer1Timer", &TTestForm::Timer1Timer)});
  }
};

class Layer : public ::testing::Test {
protected:
  void SetUp() override { Application->Initialize(); }
  void TearDown() override {
    // The components go first, so that no timer is left to call a body. The bodies are then
    // dropped because they may hold references to locals of the test that has ended.
    Application->DestroyComponents();
    CreateBody = nullptr;
    TickBody = nullptr;
  }
};

// Answers an exception box, recording its text.
TModalDriver::TStep RecordBox(std::vector<std::string>& Texts) {
  // Texts is held by reference and must outlive the driver. The tests declare it first for that
  // reason.
  return [&Texts](QWidget* Modal) {
    auto* Box = qobject_cast<QMessageBox*>(Modal);
    ASSERT_NE(Box, nullptr);
    EXPECT_EQ(Box->windowTitle().toStdString(), Application->Title());
    EXPECT_EQ(Box->icon(), QMessageBox::Critical);
    Texts.push_back(Box->text().toStdString());
    QTest::keyClick(Box, Qt::Key_Return);
  };
}

class TCounted : public TComponent {
public:
  TCounted(TComponent* Owner, std::vector<std::string>& Log, std::string Name)
      : TComponent(Owner), Log_(Log), Name_(std::move(Name)) {}
  // A destructor's body runs before its base class destructor. The name is therefore logged before
  // TComponent frees what this object owns, which gives the order the test below expects.
  ~TCounted() override { Log_.push_back(Name_); }
  const char* ClassName() const override { return "TCounted"; }

private:
  std::vector<std::string>& Log_;
  std::string Name_;
};

// An owner's own destructor runs first, then it frees what it owns, newest first.
TEST_F(Layer, ComponentsAreFreedWithTheirOwnerNewestFirst) {
  std::vector<std::string> Freed;
  auto* Root = new TCounted(nullptr, Freed, "root");
  auto* Child = new TCounted(Root, Freed, "child");
  new TCounted(Child, Freed, "grandchild");
  new TCounted(Root, Freed, "second");
  // Only direct children count: "child" and "second". The grandchild belongs to "child".
  EXPECT_EQ(Root->Components().size(), 2u);
  // Root logs itself, then frees "second" as the newest and "child" after it, and "child" frees
  // "grandchild" in turn. None of the others may be deleted by hand.
  delete Root;
  EXPECT_EQ(Freed, (std::vector<std::string>{"root", "second", "child", "grandchild"}));
}

TEST_F(Layer, FailingOnCreateIsReportedAndCreationCompletes) {
  std::vector<std::string> Reported;
  CreateBody = [] { throw Exception("create failed"); };
  TModalDriver Driver({RecordBox(Reported)});
  TTestForm* Form = nullptr;
  // Returns only after the box has been answered. The exception does not reach the test, and the
  // form is still given its window and made the main form.
  Application->CreateForm(Form);
  EXPECT_EQ(Reported, std::vector<std::string>{"create failed"});
  EXPECT_TRUE(Form->HandleAllocated());
  EXPECT_EQ(Application->MainForm(), Form);
  EXPECT_EQ(Form->Left(), 10);  // settings were in force
}

TEST_F(Layer, ExceptionsInTheMessageLoopAreReportedAndTheLoopGoesOn) {
  std::vector<std::string> Reported;
  int Ticks = 0;
  TTestForm* Form = nullptr;
  // Form is still null here and is captured by reference. CreateForm must assign it before it runs
  // the create handler, or this body would go through a null pointer.
  CreateBody = [&Form] { Form->Timer1->SetEnabled(true); };
  // Tick 1 throws an Exception, tick 2 an int, and tick 3 closes the form. Getting to the third
  // shows that neither exception stopped the timer or the loop.
  TickBody = [&Ticks, &Form] {
    ++Ticks;
    if (Ticks == 1) throw Exception("first tick failed");
    if (Ticks == 2) throw 42;  // not an Exception: reported with an empty message
    Form->Close();
  };
  TModalDriver Driver({RecordBox(Reported), RecordBox(Reported)});
  Application->CreateForm(Form);
  QTimer Watchdog;
  QObject::connect(&Watchdog, &QTimer::timeout, [] { Application->Terminate(); });
  // Ends the loop after 20 seconds if the ticks stop coming, so a failure shows as too low a count
  // and not as a hang.
  Watchdog.start(20000);
  Application->Run();
  // At least three, since another tick may arrive before the loop has ended.
  EXPECT_GE(Ticks, 3);
  EXPECT_EQ(Reported, (std::vector<std::string>{"first tick failed", ""}));
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(Layer, MessageDlgButtons) {
  int Result = -1;
  TModalDriver Driver({[](QWidget* Modal) {
    auto* Box = qobject_cast<QMessageBox*>(Modal);
    ASSERT_NE(Box, nullptr);
    EXPECT_EQ(Box->windowTitle(), "Confirm");
    EXPECT_EQ(Box->icon(), QMessageBox::Question);
    ASSERT_EQ(Box->buttons().size(), 3);
    // The call names no default, and Yes gets it. Esc goes to Cancel although No is there as well.
    EXPECT_EQ(Box->defaultButton()->text(), "&Yes");
    EXPECT_EQ(Box->escapeButton()->text(), "Cancel");
    QTest::keyClick(Box, Qt::Key_Escape);
  }});
  Result = MessageDlg("Save?", mtConfirmation, TMsgDlgButtons{mbYes, mbNo, mbCancel}, 0);
  EXPECT_EQ(Driver.StepsDone(), 1);
  EXPECT_EQ(Result, mrCancel);
}

// A question whose safe answer is No: Return and Esc both answer it.
TEST_F(Layer, MessageDlgWithNoAsDefault) {
  // Each key gets a box and a driver of its own. With no Cancel button Esc falls to No, and the
  // last argument of MessageDlg makes No the default for Return too.
  for (const Qt::Key Key : {Qt::Key_Return, Qt::Key_Escape}) {
    TModalDriver Driver({[Key](QWidget* Modal) {
      auto* Box = qobject_cast<QMessageBox*>(Modal);
      ASSERT_NE(Box, nullptr);
      ASSERT_EQ(Box->buttons().size(), 2);
      EXPECT_EQ(Box->defaultButton()->text(), "&No");
      EXPECT_EQ(Box->escapeButton()->text(), "&No");
      QTest::keyClick(Box, Key);
    }});
    EXPECT_EQ(MessageDlg("Convert all?", mtConfirmation, TMsgDlgButtons{mbYes, mbNo}, 0, mbNo), mrNo);
    EXPECT_EQ(Driver.StepsDone(), 1);
  }
}

// Every name, size, type and date of a folder of ordinary files is shown
// whole in the chooser's first size, not cut short ("118…tes").
TEST_F(Layer, TheChooserShowsItsColumnsWhole) {
  TTempFolder Dir;
  // Sizes of 118, 120,000 and 1,500,000 bytes give the size column texts of different lengths, and
  // the next file's long name does the same for the name column.
  WriteBytes(Dir / "sprite.asm", std::string(118, 'x'));
  WriteBytes(Dir / "a longer table name.asm", std::string(120'000, 'x'));
  WriteBytes(Dir / "tiles.asm", std::string(1'500'000, 'x'));
  std::vector<std::string> Cut;
  int Rows = 0;
  TModalDriver Driver({[&Cut, &Rows](QWidget* Modal) {
    auto* Dialog = qobject_cast<QDialog*>(Modal);
    auto* View = Modal->findChild<QTreeView*>("treeView");
    ASSERT_TRUE(Dialog && View);
    const QModelIndex Root = View->rootIndex();
    // Sizes and dates arrive after the names.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          // The model fills in the background, so the check polls until all three rows are there
          // and columns 1 to 3 have text. Measuring earlier would find empty cells, which fit any
          // width.
          if (View->model()->rowCount(Root) != 3) return false;
          for (int Row = 0; Row < 3; ++Row)
            for (int Column = 1; Column < 4; ++Column)
              if (View->model()->index(Row, Column, Root).data().toString().isEmpty()) return false;
          return true;
        },
        5000));
    Rows = View->model()->rowCount(Root);
    // The delegate's text margin, as Qt's item view style draws it.
    const int Margin = 2 * (View->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, View) + 1);
    for (int Row = 0; Row < Rows; ++Row)
      for (int Column = 0; Column < 4; ++Column) {
        const QModelIndex Cell = View->model()->index(Row, Column, Root);
        const QString Text = Cell.data().toString();
        // The room for text is the column's width less the margins, and the first column also
        // gives up its icon and indentation. A first column of 200 with a margin of 6, an icon of
        // 16 and an indentation of 20 leaves 158, and a wider text is noted as cut.
        int Room = View->header()->sectionSize(Column) - Margin;
        if (Column == 0) Room -= View->iconSize().width() + View->indentation();
        if (View->fontMetrics().horizontalAdvance(Text) > Room) Cut.push_back(Text.toStdString());
      }
    Dialog->reject();
  }});
  TOpenDialog Chooser(nullptr);
  Chooser.SetInitialDir(Dir.Path());
  Chooser.SetFilter("asm|*.asm");
  Chooser.SetOptions({ofHideReadOnly, ofFileMustExist, ofEnableSizing});
  EXPECT_FALSE(Chooser.Execute());
  EXPECT_EQ(Driver.StepsDone(), 1);
  // An empty Cut would also result if nothing had been measured, so the row count has to be
  // checked with it.
  EXPECT_EQ(Rows, 3);
  EXPECT_EQ(Cut, std::vector<std::string>{}) << "shown cut short";
}

}  // namespace

namespace {

// Files() holds every file confirmed and FileName the first; without
// ofAllowMultiSelect the chooser takes one file, as before.
TEST_F(Layer, TheChooserGivesEveryFileConfirmed) {
  TTempFolder Dir;
  for (const char* Name : {"a.asm", "b.asm", "c.asm"}) WriteBytes(Dir / Name, "x");
  // In the first case c.asm is typed before a.asm, so the result must keep the typed order and
  // FileName must be c.asm, not the first by name. The last two cases type the same bare name with
  // and without multiple selection.
  struct {
    bool Several;
    QString Typed;
    std::vector<std::string> Files;
  } const Cases[] = {{true, "\"c.asm\" \"a.asm\"", {Dir / "c.asm", Dir / "a.asm"}},
                     {true, "b.asm", {Dir / "b.asm"}},
                     {false, "b.asm", {Dir / "b.asm"}}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Typed.toStdString());
    TModalDriver Driver({[&Case](QWidget* Modal) {
      auto* Dialog = dynamic_cast<vcl::backend::TChooserDialog*>(Modal);
      ASSERT_NE(Dialog, nullptr);
      EXPECT_EQ(Dialog->MultiSelect(), Case.Several);
      auto* Edit = Dialog->findChild<QLineEdit*>("fileNameEdit");
      auto* Buttons = Dialog->findChild<QDialogButtonBox*>();
      ASSERT_TRUE(Edit && Buttons);
      Edit->setText(Case.Typed);
      Buttons->button(QDialogButtonBox::Open)->click();
    }});
    TOpenDialog Chooser(nullptr);
    Chooser.SetInitialDir(Dir.Path());
    Chooser.SetFilter("asm|*.asm");
    TOpenOptions Options{ofFileMustExist, ofEnableSizing};
    // The option is the only difference between the two kinds of case, and the step checks that it
    // reached the dialog.
    if (Case.Several) Options << ofAllowMultiSelect;
    Chooser.SetOptions(Options);
    ASSERT_TRUE(Chooser.Execute());
    EXPECT_EQ(Driver.StepsDone(), 1);
    EXPECT_EQ(Chooser.Files(), Case.Files);
    EXPECT_EQ(Chooser.FileName(), Case.Files.front());
  }
}

// Rows chosen in the list are those files, whatever quotes their names hold:
// written into the field as quoted names, 'a.asm" "table.asm' read back as
// a.asm and table.asm, which were converted in its stead.
TEST_F(Layer, TheChooserGivesTheRowsChosenWhateverTheirNames) {
  TTempFolder Dir;
  // This is one file name with quotes and a space inside it. Both names it could be mistaken for
  // exist in the folder, so a wrong reading would find real files and show up in the result, not
  // as an error.
  const std::string Quoted = "a.asm\" \"table.asm";
  for (const std::string& Name : {std::string("a.asm"), std::string("table.asm"), std::string("b.asm"), Quoted})
    WriteBytes(Dir / Name, "x");
  TModalDriver Driver({[&](QWidget* Modal) {
    auto* Tree = Modal->findChild<QTreeView*>("treeView");
    auto* Buttons = Modal->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(Tree && Buttons);
    // Looks the row up afresh on each call, because rows may move while the model is still
    // loading. A name not yet listed gives an invalid index, which the wait below relies on.
    const auto Row = [Tree](const std::string& Name) {
      const QModelIndex Root = Tree->rootIndex();
      for (int R = 0; R < Tree->model()->rowCount(Root); ++R)
        if (Tree->model()->index(R, 0, Root).data().toString().toStdString() == Name)
          return Tree->model()->index(R, 0, Root);
      return QModelIndex();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return Row(Quoted).isValid() && Row("b.asm").isValid(); }, 5000));
    // Chosen in the list, as a click gives it the focus (the field keeps what is typed into it).
    Tree->setFocus();
    // Select without Clear adds to the selection, so the second file does not replace the first.
    for (const std::string& Name : {Quoted, std::string("b.asm")})
      Tree->selectionModel()->select(Row(Name), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Clicking a disabled button does nothing in Qt, and the chooser would then stay open.
    ASSERT_TRUE(Buttons->button(QDialogButtonBox::Open)->isEnabled());
    Buttons->button(QDialogButtonBox::Open)->click();
  }});
  TOpenDialog Chooser(nullptr);
  Chooser.SetInitialDir(Dir.Path());
  Chooser.SetFilter("asm|*.asm");
  Chooser.SetOptions({ofFileMustExist, ofEnableSizing, ofAllowMultiSelect});
  ASSERT_TRUE(Chooser.Execute());
  EXPECT_EQ(Driver.StepsDone(), 1);
  std::vector<std::string> Files = Chooser.Files();
  // Sorted because this test is about which files come back, not their order. In the expected list
  // the quoted name comes first, as 'a' sorts before 'b' after the same folder.
  std::sort(Files.begin(), Files.end());
  EXPECT_EQ(Files, (std::vector<std::string>{Dir / Quoted, Dir / "b.asm"}));
}

}  // namespace
