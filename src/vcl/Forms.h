#pragma once

// The form and the application object.

#include "Classes.h"
#include "Graphics.h"
#include "SysUtils.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vcl::backend {
class IWindow;
}

// A top-level window. It always stands where Left and Top put it: the system
// neither centres nor places it.
class TForm : public TComponent {
public:
  explicit TForm(TComponent* Owner);
  ~TForm() override;

  // Outer frame, screen pixels; a change moves a window that already exists.
  int Left() const { return Left_; }
  int Top() const { return Top_; }
  int Width() const { return Width_; }
  int Height() const { return Height_; }
  void SetLeft(int Value);
  void SetTop(int Value);
  void SetWidth(int Value);
  void SetHeight(int Value);
  const std::string& Caption() const { return Caption_; }
  void SetCaption(const std::string& Value);
  TColor Color() const { return Color_; }
  const TFont& Font() const { return Font_; }
  const TNotifyEvent& OnCreate() const { return OnCreate_; }
  void SetOnCreate(TNotifyEvent Handler) { OnCreate_ = std::move(Handler); }

  // Creates the native window, hidden, where the form's settings place it.
  void CreateHandle();
  bool HandleAllocated() const { return Window_ != nullptr; }
  void Show();
  bool Visible() const;
  // Hides the form; closing the main form ends the application.
  void Close();

  const char* ClassName() const override { return ClassName_.c_str(); }
  void ReadProperty(const TDfmProperty& Property, const TReader& Reader) override;
  const std::vector<TPublished>& Published() const override { return Published_; }

  // Runs OnCreate; an exception it raises is reported and creation goes on.
  void DoCreate();

protected:
  // A form class names itself and its published members in its constructor;
  // the classes of its component fields are those its stored settings may create.
  void Publish(std::string ClassName, std::vector<TPublished> Members);

  template <class T>
  static TPublished Field(const char* Name, T*& Slot) {
    return {Name,
            T::StaticClassName(),
            [](TComponent* Owner) -> TComponent* { return new T(Owner); },
            [&Slot](TComponent* Component) {
              T* Typed = dynamic_cast<T*>(Component);
              if (Typed) Slot = Typed;
              return Typed != nullptr;
            },
            {}};
  }

  template <class TOwnForm>
  TPublished Handler(const char* Name, void (TOwnForm::*Method)(TObject*)) {
    TOwnForm* Self = static_cast<TOwnForm*>(this);
    return {Name, {}, nullptr, {}, [Self, Method](TObject* Sender) { (Self->*Method)(Sender); }};
  }

private:
  void Moved();

  std::string ClassName_ = "TForm";
  std::vector<TPublished> Published_;
  int Left_ = 0, Top_ = 0, Width_ = 320, Height_ = 240;
  std::string Caption_;
  TColor Color_ = clBtnFace;
  TFont Font_;
  TNotifyEvent OnCreate_;
  std::unique_ptr<vcl::backend::IWindow> Window_;
};

class TApplication : public TComponent {
public:
  TApplication();
  ~TApplication() override;

  void Initialize();

  // Creates a form with its stored settings, stores it in Reference, runs its
  // OnCreate, creates its window and makes the first form the main form.
  template <class TFormClass>
  void CreateForm(TFormClass*& Reference) {
    auto* Form = new TFormClass(this);
    Reference = Form;
    FinishCreateForm(*Form);
  }

  // Shows the main form and runs the message loop until it is closed.
  void Run();
  void Terminate();
  bool Terminated() const { return Terminated_; }

  void ShowException(const Exception* E);
  // Reports the exception being handled; call only from a catch block.
  void HandleException();

  std::string ExeName() const;
  // The program's name, without folder and extension.
  std::string Title() const;
  TForm* MainForm() const { return MainForm_; }

  const char* ClassName() const override { return "TApplication"; }
  void DestroyComponents() override;

private:
  void FinishCreateForm(TForm& Form);

  TForm* MainForm_ = nullptr;
  bool Initialized_ = false;
  bool Terminated_ = false;
  bool Running_ = false;
};

extern TApplication* Application;
