#pragma once

// The file chooser and message boxes.

#include "Classes.h"
#include "FilePreview.h"
#include "UITypes.h"

#include <functional>
#include <string>
#include <vector>

// ofReadOnly and ofHideReadOnly are accepted and kept, and change nothing: they
// concern the classic chooser's read-only check box, which neither backend's
// chooser has (Qt's widget chooser, the system's item dialog). The box is
// always hidden, as ofHideReadOnly asks, and ofReadOnly has no box to tick.
// ofAllowMultiSelect lets the user confirm several files at once (Files()).
enum TOpenOption { ofReadOnly, ofHideReadOnly, ofPathMustExist, ofFileMustExist, ofEnableSizing, ofAllowMultiSelect };
using TOpenOptions = TSet<TOpenOption>;

class TOpenDialog : public TComponent {
public:
  explicit TOpenDialog(TComponent* Owner) : TComponent(Owner) {}

  static const char* StaticClassName() { return "TOpenDialog"; }
  const char* ClassName() const override { return StaticClassName(); }
  void ReadProperty(const TDfmProperty& Property, const TReader& Reader) override;

  // Shows the modal chooser; true when the user confirmed a file (then in
  // FileName) or, with ofAllowMultiSelect, several (all in Files, the first
  // also in FileName).
  bool Execute();

  const std::string& Title() const { return Title_; }
  void SetTitle(std::string Value) { Title_ = std::move(Value); }
  // Pairs of description and patterns, each after a '|': "Text files|*.txt;*.asc|All|*.*".
  const std::string& Filter() const { return Filter_; }
  void SetFilter(std::string Value) { Filter_ = std::move(Value); }
  int FilterIndex() const { return FilterIndex_; }  // 1-based
  void SetFilterIndex(int Value) { FilterIndex_ = Value; }
  const std::string& InitialDir() const { return InitialDir_; }
  void SetInitialDir(std::string Value) { InitialDir_ = std::move(Value); }
  const std::string& FileName() const { return FileName_; }
  void SetFileName(std::string Value) { FileName_ = std::move(Value); }
  // The files confirmed by the last Execute, in the chooser's order (one without ofAllowMultiSelect).
  const std::vector<std::string>& Files() const { return Files_; }
  const std::string& DefaultExt() const { return DefaultExt_; }
  void SetDefaultExt(std::string Value) { DefaultExt_ = std::move(Value); }
  TOpenOptions Options() const { return Options_; }
  void SetOptions(TOpenOptions Value) { Options_ = Value; }
  // Words about the file under the selection, for a line the chooser shows
  // beside its list where the platform's chooser has room for one (Windows).
  using TDescribeFile = std::function<std::string(const std::string& FileName)>;
  void SetDescribeFile(TDescribeFile Value) { DescribeFile_ = std::move(Value); }
  // The picture of the file under the cursor, for a panel beside the list
  // where the platform's chooser has room for one (Qt). Called off the GUI
  // thread, and only once the chooser is shown.
  using TPreviewFile = std::function<TFilePreview(const std::string& FileName)>;
  void SetPreviewFile(TPreviewFile Value) { PreviewFile_ = std::move(Value); }

private:
  std::string Title_, Filter_, InitialDir_, FileName_, DefaultExt_;
  std::vector<std::string> Files_;
  TDescribeFile DescribeFile_;
  TPreviewFile PreviewFile_;
  int FilterIndex_ = 1;
  TOpenOptions Options_{ofHideReadOnly, ofEnableSizing};
};

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore };
using TMsgDlgButtons = TSet<TMsgDlgBtn>;

// Shows a modal message box centred on the screen and returns the pressed
// button's modal result. mtError boxes are titled "Error" with the error icon.
// Return presses DefaultButton (else the first); Esc presses Cancel, else No,
// else a lone button.
int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx);
int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx,
               TMsgDlgBtn DefaultButton);
