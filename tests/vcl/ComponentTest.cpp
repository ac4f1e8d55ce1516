// Components on their own: no form, no application object, no stored
// settings. This executable links the components' library alone, so a
// component that reaches for the reader or the form no longer links.

#include "Classes.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "QtDriver.h"
#include "qt/DrawnIcons.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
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

// Opaque pixels of the icon at 16 by 16 on a screen of pixel ratio 2, and how many of them have Ink's colour.
std::pair<int, int> OpaquePixels(QStyle::StandardPixmap Standard, const QColor& Ink) {
  const QPixmap Pixmap = QApplication::style()->standardIcon(Standard).pixmap(QSize(16, 16), 2.0);
  EXPECT_EQ(Pixmap.size(), QSize(32, 32)) << "drawn for the screen's own pixels, not scaled up";
  EXPECT_EQ(Pixmap.devicePixelRatio(), 2.0);
  const QImage Image = Pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  int Opaque = 0, InInk = 0;
  for (int Y = 0; Y < Image.height(); ++Y)
    for (int X = 0; X < Image.width(); ++X) {
      const QColor Pixel = Image.pixelColor(X, Y);
      if (Pixel.alpha() != 255) continue;
      ++Opaque;
      if (Pixel.rgb() == Ink.rgb()) ++InInk;
    }
  return {Opaque, InInk};
}

// The chooser's icons (files, folders, places, its tool buttons, Open and
// Cancel) are drawn in the text colour of the palette in use when drawn: a
// dark theme's light text, then a light theme's dark text.
TEST_F(Components, TheChoosersIconsAreDrawnInThePalettesTextColour) {
  vcl::backend::UseDrawnStandardIcons();
  const QPalette Before = QApplication::palette();
  for (const QColor& Ink : {QColor(230, 230, 230), QColor(20, 20, 20)}) {
    QPalette Theme = Before;
    Theme.setColor(QPalette::WindowText, Ink);
    QApplication::setPalette(Theme);
    for (const QStyle::StandardPixmap Standard :
         {QStyle::SP_FileIcon, QStyle::SP_DirIcon, QStyle::SP_DriveHDIcon, QStyle::SP_ComputerIcon,
          QStyle::SP_ArrowBack, QStyle::SP_ArrowForward, QStyle::SP_FileDialogToParent, QStyle::SP_FileDialogNewFolder,
          QStyle::SP_FileDialogListView, QStyle::SP_FileDialogDetailedView, QStyle::SP_DialogOpenButton,
          QStyle::SP_DialogCancelButton}) {
      SCOPED_TRACE(testing::Message() << "standard pixmap " << Standard << ", ink " << Ink.name().toStdString());
      const auto [Opaque, InInk] = OpaquePixels(Standard, Ink);
      EXPECT_GT(Opaque, 16);
      EXPECT_EQ(InInk, Opaque);
    }
  }
  QApplication::setPalette(Before);
}

}  // namespace
