// The program's form in-process, through the real Qt chooser and message box:
// cancel, convert, already converted and a failed conversion.

#include "FaultySys.h"
#include "FileTestSupport.h"
#include "Gui.h"
#include "ProgramSettings.h"
#include "QtDriver.h"
#include "qt/ChooserDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The application object outlives each test, so whatever a run adds to it has to be taken away
// again before the next one.
class FormPaths : public ::testing::Test {
protected:
  void SetUp() override {
    Application->Initialize();
    // Must exist before RunProgram, since the form is shown during the run and the tests check
    // that first show.
    MainWindow = std::make_unique<TShowRecorder>("Form1");
  }
  void TearDown() override {
    MainWindow.reset();
    Application->DestroyComponents();
    // CreateForm left this global pointing at the run's form. It is cleared so that the next
    // test's null check in CheckChooser cannot pass on an old pointer.
    Form1 = nullptr;
  }

  // Starts the form as the entry point does; false when the run had to be stopped.
  bool RunProgram() {
    bool Stopped = false;
    QTimer Watchdog;
    Watchdog.setSingleShot(true);
    // Stopped is captured by reference. Watchdog is declared after it and so destroyed first,
    // which means the callback cannot run once the flag is gone.
    QObject::connect(&Watchdog, &QTimer::timeout, [&Stopped] {
      Stopped = true;
      Application->Terminate();
    });
    // Started before CreateForm because the create handler already opens the chooser in there, and
    // a stuck dialog would otherwise not be covered. The limit is 20 seconds for creation and
    // message loop together.
    Watchdog.start(20000);
    Application->CreateForm(Form1);
    Application->Run();
    return !Stopped;
  }

  std::unique_ptr<TShowRecorder> MainWindow;
};

// What every run's chooser must look like, and what the form must be meanwhile.
void CheckChooser(vcl::backend::TChooserDialog* Dialog) {
  // A failed ASSERT leaves only this function, not the step that called it, so the callers test
  // Dialog for null again.
  ASSERT_NE(Dialog, nullptr);
  EXPECT_EQ(Dialog->windowTitle(), "Select a file to convert");
  // Canonical paths have symbolic links resolved, so two spellings of one folder compare equal.
  EXPECT_EQ(QDir(Dialog->Folder()).canonicalPath(), QDir(QCoreApplication::applicationDirPath()).canonicalPath());
  // One entry, shown as its description alone, and selected.
  EXPECT_EQ(Dialog->NameFilters().join('|').toStdString(), "asm");
  EXPECT_EQ(Dialog->SelectedNameFilter(), 0);
  EXPECT_TRUE(Dialog->FileMustExist());
  EXPECT_TRUE(Dialog->DefaultSuffix().isEmpty());
  EXPECT_TRUE(Dialog->MultiSelect());
  EXPECT_TRUE(Dialog->isSizeGripEnabled());
  EXPECT_NE(Dialog->minimumSize(), Dialog->maximumSize());  // resizable
  // Nothing platform-made.
  EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
  // The form moved off screen first thing, and has no window yet.
  ASSERT_NE(Form1, nullptr);
  // 1800 comes from the create handler, not from the stored settings. Together with the missing
  // window handle it shows that the move comes before the window is made, so the form is not seen
  // on screen first.
  EXPECT_EQ(Form1->Left(), 1800);
  EXPECT_FALSE(Form1->HandleAllocated());
}

TModalDriver::TStep Choose(const std::string& Path) {
  // Path is captured by value because the step runs long after Choose has returned.
  return [Path](QWidget* Modal) {
    auto* Dialog = dynamic_cast<vcl::backend::TChooserDialog*>(Modal);
    CheckChooser(Dialog);
    if (!Dialog) return;
    // Typing is left to the end-to-end tests: here the completer's popup would take the Return.
    auto* Edit = Dialog->findChild<QLineEdit*>("fileNameEdit");
    auto* Buttons = Dialog->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(Edit && Buttons);
    Edit->setText(QString::fromStdString(Path));
    Buttons->button(QDialogButtonBox::Open)->click();
  };
}

// Several names typed in quotes, as a person types them, relative to Folder.
TModalDriver::TStep ChooseSeveral(const std::string& Folder, const std::vector<std::string>& Names) {
  return [Folder, Names](QWidget* Modal) {
    auto* Dialog = dynamic_cast<vcl::backend::TChooserDialog*>(Modal);
    CheckChooser(Dialog);
    if (!Dialog) return;
    // Moves the chooser to the test's folder, against which the bare names are resolved. This has
    // to follow CheckChooser, which expects the folder the program opened with.
    Dialog->ShowFolder(QString::fromStdString(Folder));
    auto* Edit = Dialog->findChild<QLineEdit*>("fileNameEdit");
    auto* Buttons = Dialog->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(Edit && Buttons);
    QString Text;
    // For a.asm and c.asm the field receives "a.asm" "c.asm" with a space after each. The quotes
    // are what separate the names.
    for (const std::string& Name : Names) Text += "\"" + QString::fromStdString(Name) + "\" ";
    Edit->setText(Text);
    Buttons->button(QDialogButtonBox::Open)->click();
  };
}

TModalDriver::TStep Cancel() {
  return [](QWidget* Modal) {
    auto* Dialog = dynamic_cast<vcl::backend::TChooserDialog*>(Modal);
    CheckChooser(Dialog);
    if (Dialog) QTest::keyClick(Dialog, Qt::Key_Escape);
  };
}

// An error box with exactly Text and one OK button that is both default and Esc.
TModalDriver::TStep AnswerError(std::string Text, Qt::Key Key) {
  // The key is the caller's choice, so that the tests between them close the box with Return and
  // with Esc.
  return [Text, Key](QWidget* Modal) {
    auto* Box = qobject_cast<QMessageBox*>(Modal);
    ASSERT_NE(Box, nullptr) << "expected a message box";
    EXPECT_EQ(Box->windowTitle(), "Error");
    EXPECT_EQ(Box->text().toStdString(), Text);
    EXPECT_EQ(Box->icon(), QMessageBox::Critical);
    ASSERT_EQ(Box->buttons().size(), 1);
    auto* Ok = qobject_cast<QPushButton*>(Box->buttons().front());
    EXPECT_EQ(Box->buttons().front()->text(), "OK");
    // Qt returns the default button as a QPushButton and the escape button as a QAbstractButton,
    // hence the cast for this comparison alone.
    EXPECT_EQ(Box->defaultButton(), Ok);
    EXPECT_EQ(Box->escapeButton(), Box->buttons().front());
    QTest::keyClick(Box, Key);
  };
}

// Left is the create handler's 1800, while the other three numbers still come from the settings.
// It reads Form1, so it must be called before TearDown clears it.
void ExpectShownOffScreenOnce(const TShowRecorder& Recorder) {
  const TDfmObject Settings = ProgramSettings();
  ASSERT_EQ(Recorder.Shows.size(), 1u);
  EXPECT_EQ(Recorder.Shows.front(),
            QRect(1800, IntegerOf(Settings, "Top"), IntegerOf(Settings, "Width"), IntegerOf(Settings, "Height")));
  EXPECT_TRUE(Recorder.IconSizes.front().contains(QSize(32, 32))) << "the program's icon is missing";
  EXPECT_FALSE(Form1->Visible());
}

TEST_F(FormPaths, CancelTouchesNothing) {
  TTempFolder Dir;
  WriteBytes(Dir / "a.asm", SampleTable());
  // The driver has to exist before RunProgram, which blocks inside the chooser until a step closes
  // it. The other tests keep the same order.
  TModalDriver Driver({Cancel()});
  EXPECT_TRUE(RunProgram());
  EXPECT_EQ(Driver.StepsDone(), 1);
  EXPECT_FALSE(Driver.TimedOut()) << "a dialog nobody expected stayed open";
  EXPECT_EQ(ReadBytes(Dir / "a.asm"), SampleTable());
  ExpectShownOffScreenOnce(*MainWindow);
}

TEST_F(FormPaths, ConvertsTheChosenFile) {
  TTempFolder Dir;
  WriteBytes(Dir / "a.asm", SampleTable());
  TModalDriver Driver({Choose(Dir / "a.asm")});
  EXPECT_TRUE(RunProgram());
  EXPECT_EQ(Driver.StepsDone(), 1);
  EXPECT_FALSE(Driver.TimedOut()) << "a dialog nobody expected stayed open";
  EXPECT_EQ(ReadBytes(Dir / "a.asm"), SampleOutput());
  ExpectShownOffScreenOnce(*MainWindow);
}

TEST_F(FormPaths, AlreadyConvertedIsReportedAndLeftAlone) {
  TTempFolder Dir;
  // The input is already in converted form, so a second conversion would show up as changed bytes
  // at the end.
  WriteBytes(Dir / "a.asm", SampleOutput());
  TModalDriver Driver({Choose(Dir / "a.asm"), AnswerError("\nFile already converted!", Qt::Key_Escape)});
  EXPECT_TRUE(RunProgram());
  EXPECT_EQ(Driver.StepsDone(), 2);
  EXPECT_FALSE(Driver.TimedOut());
  EXPECT_EQ(ReadBytes(Dir / "a.asm"), SampleOutput());
  ExpectShownOffScreenOnce(*MainWindow);
}

TEST_F(FormPaths, FailedConversionIsReportedAndTheRunStillEnds) {
  TTempFolder Dir;
  const std::string File = Dir / "locked.asm";
  // Mode 0444 gives nobody write permission, which is the failure the expected text reports.
  WriteBytes(File, SampleTable(), 0444);
  TModalDriver Driver(
      {Choose(File), AnswerError("\nCannot convert \"" + File + "\": it is read-only.\nThe file was left untouched.",
                                 Qt::Key_Return)});
  EXPECT_TRUE(RunProgram());
  EXPECT_EQ(Driver.StepsDone(), 2);
  EXPECT_FALSE(Driver.TimedOut());
  EXPECT_EQ(ReadBytes(File), SampleTable());
  // The folder must hold the one file alone, so a temporary or backup file left behind fails the
  // test.
  EXPECT_EQ(Dir.List(), std::vector<std::string>{"locked.asm"});
  ExpectShownOffScreenOnce(*MainWindow);
}

TEST_F(FormPaths, SeveralChosenFilesAreConvertedWithNoBoxWhenAllConverted) {
  TTempFolder Dir;
  // b.asm is a candidate like the others but is not chosen, and must come through unchanged.
  for (const char* Name : {"a.asm", "b.asm", "c.asm"}) WriteBytes(Dir / Name, SampleTable());
  TModalDriver Driver({ChooseSeveral(Dir.Path(), {"a.asm", "c.asm"})});
  EXPECT_TRUE(RunProgram());
  EXPECT_EQ(Driver.StepsDone(), 1);
  EXPECT_FALSE(Driver.TimedOut()) << "a dialog nobody expected stayed open";
  EXPECT_EQ(ReadBytes(Dir / "a.asm"), SampleOutput());
  EXPECT_EQ(ReadBytes(Dir / "b.asm"), SampleTable());
  EXPECT_EQ(ReadBytes(Dir / "c.asm"), SampleOutput());
  EXPECT_EQ(Dir.List(), (std::vector<std::string>{"a.asm", "b.asm", "c.asm"}));
  ExpectShownOffScreenOnce(*MainWindow);
}

// One box for the batch, listing every file that was not converted, in the order chosen.
TEST_F(FormPaths, SeveralChosenFilesGetOneBoxForWhatWasNotConverted) {
  TTempFolder Dir;
  WriteBytes(Dir / "a.asm", SampleTable());
  WriteBytes(Dir / "done.asm", SampleOutput());
  WriteBytes(Dir / "ro.asm", SampleTable(), 0444);
  WriteBytes(Dir / "z.asm", SampleTable());
  // ro.asm and done.asm are reported in the order chosen, each with its own reason. a.asm and
  // z.asm follow one of them each and are still converted, so a file that fails does not stop the
  // batch.
  TModalDriver Driver(
      {ChooseSeveral(Dir.Path(), {"ro.asm", "a.asm", "done.asm", "z.asm"}),
       AnswerError("\ncannot convert \"" + Dir / "ro.asm" + "\": it is read-only. The file was left untouched.\n\"" +
                       Dir / "done.asm" + "\": File already converted! It was left as it is.",
                   Qt::Key_Return)});
  EXPECT_TRUE(RunProgram());
  EXPECT_EQ(Driver.StepsDone(), 2);
  EXPECT_FALSE(Driver.TimedOut());
  EXPECT_EQ(ReadBytes(Dir / "a.asm"), SampleOutput());
  EXPECT_EQ(ReadBytes(Dir / "z.asm"), SampleOutput());
  EXPECT_EQ(ReadBytes(Dir / "ro.asm"), SampleTable());
  EXPECT_EQ(ReadBytes(Dir / "done.asm"), SampleOutput());
  EXPECT_EQ(Dir.List(), (std::vector<std::string>{"a.asm", "done.asm", "ro.asm", "z.asm"}));
  ExpectShownOffScreenOnce(*MainWindow);
}

// Anything thrown out of the create handler is reported by the form's creation;
// the timer must still be armed, or the off-screen window would never close.
TEST_F(FormPaths, AnExceptionInTheCreateHandlerStillEndsTheRun) {
  TTempFolder Dir;
  WriteBytes(Dir / "a.asm", SampleTable());
  TFaultySys Sys;
  // The hook throws an int, so a handler that caught only Exception or std::exception would let it
  // through. The file is written before the hook is put in place.
  Sys.Before = [](TCall, TTarget, int, const char*) { throw 42; };  // not even a standard exception
  // Declared after Sys and so destroyed before it, which keeps the replacement from outliving the
  // object it refers to.
  TScopedLinuxSys Use(Sys);
  TModalDriver Driver({Choose(Dir / "a.asm"), [](QWidget* Modal) {
                         auto* Box = qobject_cast<QMessageBox*>(Modal);
                         ASSERT_NE(Box, nullptr) << "expected the exception's message box";
                         // The box is empty because an int carries no message to show.
                         EXPECT_EQ(Box->text().toStdString(), "");
                         QTest::keyClick(Box, Qt::Key_Return);
                       }});
  // Were the timer left unarmed, only the watchdog would end the run, and RunProgram would return
  // false.
  EXPECT_TRUE(RunProgram()) << "the run did not end by itself";
  EXPECT_EQ(Driver.StepsDone(), 2);
  EXPECT_FALSE(Driver.TimedOut());
  EXPECT_EQ(ReadBytes(Dir / "a.asm"), SampleTable());
  ExpectShownOffScreenOnce(*MainWindow);
}

}  // namespace
