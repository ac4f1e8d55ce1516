#pragma once

// What a toolkit backend provides to the layer. The layer's shared code
// (stored settings, handler binding, exception reporting) calls only this;
// each backend (qt/, win32/) implements it in its own files.

#include "FilePreview.h"
#include "UITypes.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vcl::backend {

// Sets up the toolkit; called once by Application->Initialize().
void InitializeApplication();
// Releases the toolkit; called when the application object goes away.
void FinalizeApplication();
// Full file name of the running program.
std::string ExecutableName();
// The user's home folder, and whether the user may create files in a folder.
std::string HomeFolder();
bool FolderIsWritable(const std::string& Folder);
// Text translated by the program's catalog for the user's language (or the
// toolkit's own, for its contexts); Text itself where there is none.
std::string TranslateText(const char* Context, const char* Text, const char* Disambiguation, int Count);
// The stored settings text of a form class ("TFORM1"); throws Exception when absent.
std::string LoadFormResource(const std::string& Name);

struct TWindowSettings {
  int Left = 0, Top = 0, Width = 0, Height = 0;  // outer frame, screen pixels
  std::string Caption;
  int Color = 0;  // TColor
  std::string FontName;
  int FontHeight = 0;  // negative: character height in pixels
  int FontColor = 0;
  std::string IconResource;  // e.g. "MAINICON"
};

class IWindow {
public:
  virtual ~IWindow() = default;
  virtual void SetBounds(int Left, int Top, int Width, int Height) = 0;
  virtual void SetCaption(const std::string& Caption) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual bool Visible() const = 0;
};

// Creates the native window, hidden. OnCloseRequest runs when the user asks
// the window to close (its close button); the layer decides what follows.
std::unique_ptr<IWindow> CreateFormWindow(const TWindowSettings& Settings, std::function<void()> OnCloseRequest);

class ITimer {
public:
  virtual ~ITimer() = default;
  virtual void Start(unsigned IntervalMs) = 0;
  virtual void Stop() = 0;
};

// OnTick runs from the message loop.
std::unique_ptr<ITimer> MakeTimer(std::function<void()> OnTick);

struct TOpenDialogRequest {
  std::string Title;
  std::string InitialDir;
  std::string FileName;
  std::string DefaultExt;
  std::vector<std::pair<std::string, std::string>> Filters;  // description, patterns ("*.a;*.b")
  int FilterIndex = 0;                                       // 0-based
  bool FileMustExist = false;
  bool PathMustExist = false;
  bool EnableSizing = false;
  bool AllowMultiSelect = false;  // several files may be confirmed at once
  // A line about the file under the selection, shown in the chooser where the
  // backend can (the item dialog on Windows); none when empty.
  std::function<std::string(const std::string& FileName)> DescribeFile;
  // The picture of the file under the cursor, in a panel beside the list where
  // the backend has one (Qt); called on a thread of the backend's; none when empty.
  std::function<TFilePreview(const std::string& FileName)> PreviewFile;
};

// Shows the modal chooser; true with Chosen holding the confirmed files (one
// unless AllowMultiSelect), in the chooser's order.
bool RunOpenDialog(const TOpenDialogRequest& Request, std::vector<std::string>& Chosen);

enum class TIcon { None, Warning, Error, Information, Question };

struct TMessageButton {
  std::string Caption;
  TModalResult Result = mrNone;
};

struct TMessageBoxRequest {
  std::string Title;
  std::string Text;
  TIcon Icon = TIcon::None;
  std::vector<TMessageButton> Buttons;
  int DefaultButton = 0;  // index into Buttons
  int EscapeButton = -1;  // index into Buttons, -1 when Esc presses none
};

// Shows a modal box centred on the screen; returns the pressed button's Result.
int RunMessageBox(const TMessageBoxRequest& Request);

// Runs the message loop until QuitMessageLoop.
void RunMessageLoop();
void QuitMessageLoop();

}  // namespace vcl::backend
