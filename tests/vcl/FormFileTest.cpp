// Stored settings: the text syntax, and how they are applied to a form.

#include "FormFile.h"
#include "FormReader.h"
#include "Gui.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace {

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
  ASSERT_EQ(Root.Properties.size(), 5u);
  EXPECT_EQ(Root.Properties[0].Value.Integer, -12);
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
    EXPECT_NE(Message.find("Stored settings TEST"), std::string::npos) << Message;
    EXPECT_NE(Message.find(Case.Message), std::string::npos) << Message;
  }
}

std::string ReadText(const char* Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// The program's own stored settings hold every value the form relies on.
TEST(FormFile, ProgramSettingsAreAppliedBeforeCreate) {
  auto Form = std::make_unique<TForm1>(nullptr);
  TFormReader("TFORM1", *Form).Load(ParseFormFile(ReadText(GUI_DFM), "TFORM1"));
  EXPECT_EQ(Form->Name(), "Form1");
  EXPECT_EQ(Form->Left(), 330);
  EXPECT_EQ(Form->Top(), 225);
  EXPECT_EQ(Form->Width(), 449);
  EXPECT_EQ(Form->Height(), 326);
  EXPECT_EQ(Form->Caption(), "Form1");
  EXPECT_EQ(Form->Color(), clBtnFace);
  EXPECT_EQ(Form->Font().Color, clWindowText);
  EXPECT_EQ(Form->Font().Height, -11);
  EXPECT_EQ(Form->Font().Name, "MS Sans Serif");
  EXPECT_FALSE(Form->OldCreateOrder());
  EXPECT_EQ(Form->PixelsPerInch(), 96);
  EXPECT_EQ(Form->TextHeight(), 13);
  EXPECT_TRUE(Form->OnCreate());

  ASSERT_NE(Form->OpenDialog1, nullptr);
  EXPECT_EQ(Form->OpenDialog1->Owner(), Form.get());
  EXPECT_EQ(Form->OpenDialog1->Filter(), "asm|*.asm");
  EXPECT_EQ(Form->OpenDialog1->Options(), (TOpenOptions{ofHideReadOnly, ofFileMustExist, ofEnableSizing}));
  EXPECT_EQ(Form->OpenDialog1->Title(), "Select a file to convert");
  EXPECT_EQ(Form->OpenDialog1->DefaultExt(), "");

  ASSERT_NE(Form->Timer1, nullptr);
  EXPECT_EQ(Form->Timer1->Owner(), Form.get());
  EXPECT_FALSE(Form->Timer1->Enabled());
  EXPECT_EQ(Form->Timer1->Interval(), 1u);
  EXPECT_TRUE(Form->Timer1->OnTimer());
  EXPECT_EQ(Form->Components().size(), 2u);
}

std::string LoadError(const std::string& Body, const std::string& Children = "") {
  auto Form = std::make_unique<TForm1>(nullptr);
  try {
    TFormReader("TFORM1", *Form)
        .Load(ParseFormFile("object Form1: TForm1\n" + Body + Children + "end\n", "TFORM1"));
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
      {"unknown handler", "  OnCreate = FormCreated\n", "line 2: TForm1 has no published handler FormCreated for OnCreate"},
      {"field as handler", "  OnCreate = Timer1\n", "has no published handler Timer1"},
      {"wrong kind", "  Left = '330'\n", "line 2: Left needs a number, not a string"},
      {"out of range", "  Width = -5\n", "Width = -5 is out of range"},
      {"unknown enum value", "  OldCreateOrder = Maybe\n", "unknown value Maybe for OldCreateOrder"},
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
      {"timer handler", "  object Timer1: TTimer\n    OnTimer = Tick\n  end\n", "no published handler Tick for OnTimer"},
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
    FAIL() << "no error";
  } catch (const Exception& E) {
    EXPECT_NE(E.Message().find("describes TForm2, not TForm1"), std::string::npos) << E.Message();
  }
}

}  // namespace
