// Stored settings: the text syntax, and how they are applied to a form.

#include "FormFile.h"
#include "FormReader.h"
#include "Gui.h"
#include "ProgramSettings.h"
#include "QtDriver.h"
#include "qt/ChooserDialog.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

namespace {

// Gives the parser's message, or "(no error)" when the text parses. That fallback holds none of
// the texts the table below looks for, so a malformed case that is wrongly accepted fails its
// checks.
std::string ParseError(const std::string& Text) {
  try {
    ParseFormFile(Text, "TEST");
  } catch (const Exception& E) {
    return E.Message();
  }
  return "(no error)";
}

TEST(FormFile, ParsesObjectsPropertiesAndValues) {
  const TDfmObject Root = ParseFormFile(
      "object Form1: TForm1\n"
      "  Left = -12\n"
      "  Caption = 'It''s'#13#10'two' +\n"
      "    ' lines'\n"
      "  Font.Style = [fsBold, fsItalic]\n"
      "  Empty = []\n"
      "  Color = clBtnFace\n"
      "  object Timer1: TTimer\n"
      "    Interval = 1\n"
      "  end\n"
      "end\n",
      "TEST");
  EXPECT_EQ(Root.Name, "Form1");
  EXPECT_EQ(Root.ClassName, "TForm1");
  // Timer1 is not among the five: a nested object goes to Children. The assertion stops the test
  // before the indexes below could run past the end.
  ASSERT_EQ(Root.Properties.size(), 5u);
  EXPECT_EQ(Root.Properties[0].Value.Integer, -12);
  // A doubled quote stands for one, #13#10 adds a carriage return and a line feed, and the + joins
  // the string on the next line, so four pieces make one value.
  EXPECT_EQ(Root.Properties[1].Value.Text, "It's\r\ntwo lines");
  EXPECT_EQ(Root.Properties[2].Name, "Font.Style");
  EXPECT_EQ(Root.Properties[2].Value.Items, (std::vector<std::string>{"fsBold", "fsItalic"}));
  EXPECT_TRUE(Root.Properties[3].Value.Items.empty());
  EXPECT_EQ(Root.Properties[4].Value.Kind, TDfmValue::TKind::Identifier);
  EXPECT_EQ(Root.Properties[4].Line, 7);
  ASSERT_EQ(Root.Children.size(), 1u);
  EXPECT_EQ(Root.Children[0].ClassName, "TTimer");
  EXPECT_EQ(Root.Children[0].Properties[0].Line, 9);
}

TEST(FormFile, MalformedTextIsAnErrorNamingItsLine) {
  const struct {
    const char* Text;
    const char* Message;
  } Cases[] = {
      {"", "line 1: expected 'object'"},
      {"object Form1 TForm1\nend", "line 1: expected ':'"},
      {"object Form1: TForm1\n  Left 1\nend", "line 2: expected '='"},
      {"object Form1: TForm1\n  Left = 12x\nend", "line 2: malformed number"},
      {"object Form1: TForm1\n  Left = 99999999999999999999\nend", "line 2: malformed number"},
      {"object Form1: TForm1\n  Caption = 'open\nend", "line 2: unterminated string"},
      {"object Form1: TForm1\n  Caption = #300\nend", "line 2: malformed character code"},
      {"object Form1: TForm1\n  Caption = 'a' +\n  Left = 1\nend", "line 3: expected a string after '+'"},
      {"object Form1: TForm1\n  Options = [a b]\nend", "line 2: expected ','"},
      {"object Form1: TForm1\n  Left = ?\nend", "line 2: expected a value"},
      {"object Form1: TForm1\n  Left = 1\n", "missing 'end' for object Form1"},
      {"object Form1: TForm1\nend\nend", "line 3: unexpected text after the final 'end'"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    const std::string Message = ParseError(Case.Text);
    // The name given to ParseFormFile must be in the message, so that a reader knows which
    // settings are meant.
    EXPECT_NE(Message.find("Stored settings TEST"), std::string::npos) << Message;
    EXPECT_NE(Message.find(Case.Message), std::string::npos) << Message;
  }
}

// Empty parts are kept: "a||b" gives "a", "" and "b", and an empty text gives one empty part.
// Parts starts with one element so that back() is valid from the first character on.
std::vector<std::string> Split(const std::string& Text, char Separator) {
  std::vector<std::string> Parts(1);
  for (char C : Text) {
    if (C == Separator) Parts.emplace_back();
    else Parts.back() += C;
  }
  return Parts;
}

// What the program's form does with its own stored settings, as the program
// reads them: where its window stands, the handlers bound, its timer and the
// chooser that the create handler opens.
TEST(FormFile, TheProgramFormDoesWhatItsSettingsSay) {
  Application->Initialize();
  // The expected values below are read from these same settings, so the test follows them when
  // they change. Chooser and Timer are references, and Settings stays in scope as long as they do.
  const TDfmObject Settings = ProgramSettings();
  const TDfmObject& Chooser = ComponentOf(Settings, "OpenDialog1");
  const TDfmObject& Timer = ComponentOf(Settings, "Timer1");
  auto Form = std::make_unique<TForm1>(nullptr);
  // Loading fills the form's published fields and binds its handlers, but does not run the create
  // handler. That is called by hand further down, once the untouched state has been checked.
  TFormReader("TFORM1", *Form).Load(Settings);
  ASSERT_TRUE(Form->OpenDialog1 && Form->Timer1);
  EXPECT_EQ(Form->Components(), (std::vector<TComponent*>{Form->OpenDialog1, Form->Timer1}));

  // Shown before its create handler moves it, the window stands where the settings put it.
  TShowRecorder Window(QString::fromStdString(SettingOf(Settings, "Caption").Text));
  Form->Show();
  ASSERT_EQ(Window.Shows.size(), 1u);
  EXPECT_EQ(Window.Shows.front(), QRect(IntegerOf(Settings, "Left"), IntegerOf(Settings, "Top"),
                                        IntegerOf(Settings, "Width"), IntegerOf(Settings, "Height")));
  Form->Close();

  EXPECT_EQ(Form->Timer1->Enabled(), SettingOf(Timer, "Enabled").Text == "True");
  EXPECT_EQ(Form->Timer1->Interval(), static_cast<unsigned>(IntegerOf(Timer, "Interval")));

  // The create handler bound opens the chooser as its settings describe it.
  // Each pair of the filter, description and patterns, as one entry.
  const std::vector<std::string> Pairs = Split(SettingOf(Chooser, "Filter").Text, '|');
  std::vector<std::string> Shown;
  // With "asm|*.asm" the parts are "asm" and "*.asm", and the one pass keeps "asm". Testing I + 1
  // drops a last part that has no partner.
  for (std::size_t I = 0; I + 1 < Pairs.size(); I += 2) Shown.push_back(Pairs[I]);
  // Set up before the handler is called, because the handler does not return while its chooser is
  // open. The step runs inside that call.
  TModalDriver Driver({[&](QWidget* Modal) {
    auto* Dialog = dynamic_cast<vcl::backend::TChooserDialog*>(Modal);
    ASSERT_NE(Dialog, nullptr);
    EXPECT_EQ(Dialog->windowTitle().toStdString(), SettingOf(Chooser, "Title").Text);
    std::vector<std::string> Filters;
    for (const QString& Filter : Dialog->NameFilters()) Filters.push_back(Filter.toStdString());
    EXPECT_EQ(Filters, Shown);
    // Several files, or one that must exist.
    EXPECT_EQ(Dialog->MultiSelect(), HasMember(Chooser, "Options", "ofAllowMultiSelect"));
    EXPECT_EQ(Dialog->FileMustExist(), HasMember(Chooser, "Options", "ofFileMustExist"));
    EXPECT_EQ(Dialog->isSizeGripEnabled(), HasMember(Chooser, "Options", "ofEnableSizing"));
    // A window of fixed size has equal minimum and maximum sizes, so a difference means it can be
    // resized.
    EXPECT_EQ(Dialog->minimumSize() != Dialog->maximumSize(), HasMember(Chooser, "Options", "ofEnableSizing"));
    // Closes the chooser with nothing chosen, which lets the create handler return.
    Dialog->reject();
  }});
  ASSERT_TRUE(Form->OnCreate());
  Form1 = Form.get();  // the handler works on the program's form
  Form->OnCreate()(Form.get());
  EXPECT_EQ(Driver.StepsDone(), 1);
  EXPECT_FALSE(Driver.TimedOut());

  // The handler armed the timer, and the timer's bound handler closes the form.
  EXPECT_TRUE(Form->Timer1->Enabled());
  Form->Show();
  // Waiting this way keeps Qt's events running, without which the timer could not fire. It returns
  // as soon as the form is hidden, and gives up after ten seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Form->Visible(); }, 10000)) << "the timer did not close the form";
  // Form1 does not own the form, which is freed at the end of this scope, so the global is cleared
  // before it would dangle.
  Form1 = nullptr;
}

std::string LoadError(const std::string& Body, const std::string& Children = "") {
  auto Form = std::make_unique<TForm1>(nullptr);
  try {
    TFormReader("TFORM1", *Form).Load(ParseFormFile("object Form1: TForm1\n" + Body + Children + "end\n", "TFORM1"));
  } catch (const Exception& E) {
    return E.Message();
  }
  return "(no error)";
}

TEST(FormFile, UnknownNamesAndWrongValuesAreErrorsNamingThem) {
  const struct {
    const char* Name;
    std::string Body;
    const char* Message;
  } Cases[] = {
      {"unknown property", "  Colour = clBtnFace\n", "line 2: TForm1 has no property Colour"},
      {"unknown handler", "  OnCreate = FormCreated\n",
       "line 2: TForm1 has no published handler FormCreated for OnCreate"},
      {"field as handler", "  OnCreate = Timer1\n", "has no published handler Timer1"},
      {"wrong kind", "  Left = '330'\n", "line 2: Left needs a number, not a string"},
      {"out of range", "  Width = -5\n", "Width = -5 is out of range"},
      {"unknown enum value", "  OldCreateOrder = Maybe\n", "unknown value Maybe for OldCreateOrder"},
      // Checked, though the form keeps neither.
      {"unused but checked", "  PixelsPerInch = 0\n", "PixelsPerInch = 0 is out of range"},
      {"unused but checked kind", "  TextHeight = '13'\n", "line 2: TextHeight needs a number, not a string"},
      {"unknown colour", "  Color = clPlaid\n", "unknown value clPlaid for Color"},
      {"unknown set member", "  Font.Style = [fsBold, fsShiny]\n", "unknown member fsShiny in Font.Style"},
      {"unknown class", "  object X: TButton\n  end\n", "line 2: unknown component class TButton"},
      {"unknown field", "  object Timer2: TTimer\n  end\n", "line 2: TForm1 has no published field Timer2"},
      {"wrong field type", "  object Timer1: TOpenDialog\n  end\n", "field Timer1 is a TTimer, not a TOpenDialog"},
      {"component property", "  object Timer1: TTimer\n    Interval = 'x'\n  end\n",
       "line 3: Interval needs a number, not a string"},
      {"component unknown property", "  object OpenDialog1: TOpenDialog\n    Flags = []\n  end\n",
       "line 3: TOpenDialog has no property Flags"},
      {"dialog option", "  object OpenDialog1: TOpenDialog\n    Options = [ofNoSuchThing]\n  end\n",
       "unknown member ofNoSuchThing in Options"},
      {"timer handler", "  object Timer1: TTimer\n    OnTimer = Tick\n  end\n",
       "no published handler Tick for OnTimer"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Message = LoadError(Case.Body);
    EXPECT_NE(Message.find("Stored settings TFORM1, "), std::string::npos) << Message;
    EXPECT_NE(Message.find(Case.Message), std::string::npos) << Message;
  }
}

TEST(FormFile, SettingsForAnotherClassAreRefused) {
  auto Form = std::make_unique<TForm1>(nullptr);
  try {
    TFormReader("TFORM1", *Form).Load(ParseFormFile("object Form2: TForm2\nend\n", "TFORM1"));
    // Reached only when Load accepted the text. The text itself is well formed, so the refusal
    // must come from comparing the classes.
    FAIL() << "no error";
  } catch (const Exception& E) {
    EXPECT_NE(E.Message().find("describes TForm2, not TForm1"), std::string::npos) << E.Message();
  }
}

}  // namespace
