// Components on their own: no form, no application object, no stored
// settings. This executable links the components' library alone, so a
// component that reaches for the reader or the form no longer links.

#include "Classes.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "QtDriver.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <memory>

namespace {

class TPlainOwner : public TComponent {
public:
  TPlainOwner() : TComponent(nullptr) {}
  const char* ClassName() const override { return "TPlainOwner"; }
};

class Components : public ::testing::Test {
protected:
  // The host makes the toolkit's application object, as a program without forms would.
  static void SetUpTestSuite() {
    static int Argc = 1;
    static char Arg0[] = "vcl_component_tests";
    static char* Argv[] = {Arg0, nullptr};
    if (!QApplication::instance()) new QApplication(Argc, Argv);
  }
};

TEST_F(Components, ATimerTicksFromTheMessageLoopAndGoesWithItsOwner) {
  auto Owner = std::make_unique<TPlainOwner>();
  auto* Timer = new TTimer(Owner.get());
  int Ticks = 0;
  Timer->SetInterval(1);
  Timer->SetOnTimer([&Ticks, Timer](TObject* Sender) {
    EXPECT_EQ(Sender, Timer);
    if (++Ticks == 3) Timer->SetEnabled(false);
  });
  EXPECT_TRUE(QTest::qWaitFor([&Ticks] { return Ticks == 3; }, 5000));
  EXPECT_FALSE(Timer->Enabled());
  ASSERT_EQ(Owner->Components().size(), 1u);
  EXPECT_EQ(Owner->Components().front(), Timer);
}

TEST_F(Components, MessageDlgAnswersWithThePressedButtonsModalResult) {
  TModalDriver Driver({[](QWidget* Modal) {
    auto* Box = qobject_cast<QMessageBox*>(Modal);
    ASSERT_NE(Box, nullptr);
    EXPECT_EQ(Box->windowTitle(), "Warning");
    ASSERT_EQ(Box->buttons().size(), 2);
    for (QAbstractButton* Button : Box->buttons())
      if (Button->text() == "&No") QTest::mouseClick(Button, Qt::LeftButton);
  }});
  EXPECT_EQ(MessageDlg("Overwrite?", mtWarning, TMsgDlgButtons{mbYes, mbNo}, 0), mrNo);
  EXPECT_EQ(Driver.StepsDone(), 1);
}

}  // namespace
