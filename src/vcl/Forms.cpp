#include "Forms.h"

#include <exception>

#include "Backend.h"
#include "FormFile.h"
#include "FormReader.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace {

TColor ReadColor(const TReader& Reader, const TDfmProperty& Property) {
  if (Property.Value.Kind == TDfmValue::TKind::Integer)
    return static_cast<TColor>(
        Reader.Integer(Property, std::numeric_limits<TColor>::min(), std::numeric_limits<TColor>::max()));
  return Reader.Enum<TColor>(
      Property, {{"clBtnFace", clBtnFace}, {"clWindowText", clWindowText}, {"clBlack", clBlack}, {"clWhite", clWhite}});
}

int ReadInt(const TReader& Reader, const TDfmProperty& Property, long long Min, long long Max) {
  return static_cast<int>(Reader.Integer(Property, Min, Max));
}

}  // namespace

// ---- TForm ----

TForm::TForm(TComponent* Owner) : TComponent(Owner) {}

TForm::~TForm() {
  // Owned components go first: a timer must not outlive the window it closes.
  DestroyComponents();
}

void TForm::Publish(std::string ClassName, std::vector<TPublished> Members) {
  ClassName_ = std::move(ClassName);
  Published_ = std::move(Members);
}

void TForm::ReadProperty(const TDfmProperty& P, const TReader& Reader) {
  const std::string& N = P.Name;
  if (N == "Left") Left_ = ReadInt(Reader, P, -kCoordinateLimit, kCoordinateLimit);
  else if (N == "Top") Top_ = ReadInt(Reader, P, -kCoordinateLimit, kCoordinateLimit);
  else if (N == "Width") Width_ = ReadInt(Reader, P, 0, kCoordinateLimit);
  else if (N == "Height") Height_ = ReadInt(Reader, P, 0, kCoordinateLimit);
  else if (N == "Caption") Caption_ = Reader.String(P);
  else if (N == "Color") Color_ = ReadColor(Reader, P);
  // The character set and the styles are checked but not kept: no backend
  // draws text in the form itself, and both pick the font by name and height.
  else if (N == "Font.Charset") {
    if (P.Value.Kind == TDfmValue::TKind::Integer) Reader.Integer(P, 0, 255);
    else Reader.Enum<int>(P, {{"ANSI_CHARSET", 0}, {"DEFAULT_CHARSET", 1}});
  } else if (N == "Font.Color") Font_.Color = ReadColor(Reader, P);
  else if (N == "Font.Height") Font_.Height = ReadInt(Reader, P, -1000, 1000);
  else if (N == "Font.Name") Font_.Name = Reader.String(P);
  else if (N == "Font.Style")
    Reader.EnumSet<int>(P, {{"fsBold", 0}, {"fsItalic", 1}, {"fsUnderline", 2}, {"fsStrikeOut", 3}});
  else if (N == "OnCreate") OnCreate_ = Reader.Event(P);
  // Checked but not kept. OldCreateOrder chooses whether OnCreate runs inside
  // the form class's constructor or after it; here it always runs after, once
  // the settings are applied. PixelsPerInch and TextHeight scale a form's
  // controls to the screen's font, and no form here places controls.
  else if (N == "OldCreateOrder") Reader.Boolean(P);
  else if (N == "PixelsPerInch") Reader.Integer(P, 1, 10000);
  else if (N == "TextHeight") Reader.Integer(P, 0, 10000);
  else TComponent::ReadProperty(P, Reader);
}

void TForm::SetLeft(int Value) {
  Left_ = Value;
  Moved();
}
void TForm::SetTop(int Value) {
  Top_ = Value;
  Moved();
}
void TForm::SetWidth(int Value) {
  Width_ = Value;
  Moved();
}
void TForm::SetHeight(int Value) {
  Height_ = Value;
  Moved();
}

void TForm::SetCaption(const std::string& Value) {
  Caption_ = Value;
  if (Window_) Window_->SetCaption(Value);
}

void TForm::Moved() {
  if (Window_) Window_->SetBounds(Left_, Top_, Width_, Height_);
}

void TForm::CreateHandle() {
  if (Window_) return;
  vcl::backend::TWindowSettings Settings;
  Settings.Left = Left_;
  Settings.Top = Top_;
  Settings.Width = Width_;
  Settings.Height = Height_;
  Settings.Caption = Caption_;
  Settings.Color = Color_;
  Settings.FontName = Font_.Name;
  Settings.FontHeight = Font_.Height;
  Settings.FontColor = Font_.Color;
  Settings.IconResource = "MAINICON";
  Window_ = vcl::backend::CreateFormWindow(Settings, [this] { Close(); });
}

void TForm::Show() {
  CreateHandle();
  Window_->Show();
}

bool TForm::Visible() const { return Window_ && Window_->Visible(); }

void TForm::Close() {
  if (Window_) Window_->Hide();
  if (Application->MainForm() == this) Application->Terminate();
}

void TForm::DoCreate() {
  if (!OnCreate_) return;
  try {
    OnCreate_(this);
  } catch (...) {
    Application->HandleException();
  }
}

// ---- TApplication ----

TApplication::TApplication() : TComponent(nullptr) {
  // A timer's handler runs from the message loop, where only the application can report.
  SetLoopExceptionHandler([] { Application->HandleException(); });
}

TApplication::~TApplication() {
  DestroyComponents();
  if (Initialized_) vcl::backend::FinalizeApplication();
}

void TApplication::Initialize() {
  if (Initialized_) return;
  vcl::backend::InitializeApplication();
  Initialized_ = true;
}

void TApplication::FinishCreateForm(TForm& Form) {
  Initialize();
  std::string Resource = Form.ClassName();
  std::transform(Resource.begin(), Resource.end(), Resource.begin(),
                 [](unsigned char C) { return static_cast<char>(std::toupper(C)); });
  TFormReader(Resource, Form).Load(ParseFormFile(vcl::backend::LoadFormResource(Resource), Resource));
  Form.DoCreate();
  Form.CreateHandle();
  if (!MainForm_) MainForm_ = &Form;
}

void TApplication::Run() {
  if (!MainForm_ || Terminated_) return;
  MainForm_->Show();
  // A handler may already have ended the application while the form was shown.
  if (Terminated_) return;
  Running_ = true;
  try {
    vcl::backend::RunMessageLoop();
  } catch (...) {
    Running_ = false;
    throw;
  }
  Running_ = false;
}

void TApplication::Terminate() {
  Terminated_ = true;
  if (Running_) vcl::backend::QuitMessageLoop();
}

void TApplication::ShowException(const Exception* E) {
  vcl::backend::TMessageBoxRequest Box;
  Box.Title = Title();
  Box.Text = E ? E->Message() : std::string();
  Box.Icon = vcl::backend::TIcon::Error;
  Box.Buttons = {{"OK", mrOk}};
  Box.DefaultButton = 0;
  Box.EscapeButton = 0;
  vcl::backend::RunMessageBox(Box);
}

void TApplication::HandleException() {
  try {
    throw;
  } catch (const Exception& E) {
    ShowException(&E);
  } catch (const std::exception& E) {
    const Exception Standard(E.what());
    ShowException(&Standard);
  } catch (...) {
    const Exception Empty("");
    ShowException(&Empty);
  }
}

std::string TApplication::ExeName() const { return vcl::backend::ExecutableName(); }

std::string TApplication::Title() const {
  std::string Name = ExeName();
  const std::size_t Slash = Name.find_last_of(std::string("/") + PathDelim);
  if (Slash != std::string::npos) Name.erase(0, Slash + 1);
  const std::size_t Dot = Name.find_last_of('.');
  if (Dot != std::string::npos && Dot > 0) Name.erase(Dot);
  return Name;
}

void TApplication::DestroyComponents() {
  TComponent::DestroyComponents();
  MainForm_ = nullptr;
  Terminated_ = false;
}

// The application object lives until the process ends: freeing toolkit
// windows during static destruction would race the toolkit's own teardown.
TApplication* Application = new TApplication;
