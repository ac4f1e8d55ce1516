// The layer's backend on the Windows API itself: the common file dialog,
// message boxes, window timers and a plain top-level window.

#include "Backend.h"
#include "Graphics.h"
#include "SysUtils.h"

#include <windows.h>
#include <commdlg.h>
#include <shobjidl.h>

#include "WideText.h"

#include <map>
#include <memory>
#include <vector>

namespace vcl::backend {

namespace {

const wchar_t kWindowClass[] = L"asm2romForm";

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

COLORREF ToColorRef(int Color) {
  if (Color == clBtnFace) return GetSysColor(COLOR_BTNFACE);
  if (Color == clWindowText) return GetSysColor(COLOR_WINDOWTEXT);
  return static_cast<COLORREF>(Color) & 0xFFFFFF;  // TColor is already 0x00BBGGRR
}

class TWin32Window;

LRESULT CALLBACK WindowProc(HWND Handle, UINT Message, WPARAM WParam, LPARAM LParam);

class TWin32Window : public IWindow {
public:
  TWin32Window(const TWindowSettings& Settings, std::function<void()> OnCloseRequest)
      : OnCloseRequest_(std::move(OnCloseRequest)) {
    static const ATOM Class = [] {
      WNDCLASSEXW Info{};
      Info.cbSize = sizeof Info;
      Info.lpfnWndProc = WindowProc;
      Info.hInstance = Instance();
      Info.hCursor = LoadCursor(nullptr, IDC_ARROW);
      Info.lpszClassName = kWindowClass;
      return RegisterClassExW(&Info);
    }();
    if (!Class) throw Exception("Cannot register the window class: " + SystemMessage(GetLastError()) + ".");
    Brush_ =
        Settings.Color == clBtnFace ? GetSysColorBrush(COLOR_BTNFACE) : CreateSolidBrush(ToColorRef(Settings.Color));
    OwnBrush_ = Settings.Color != clBtnFace;
    // Created hidden, already where the stored settings put its outer frame.
    Handle_ = CreateWindowExW(0, kWindowClass, Widen(Settings.Caption).c_str(), WS_OVERLAPPEDWINDOW, Settings.Left,
                              Settings.Top, Settings.Width, Settings.Height, nullptr, nullptr, Instance(), this);
    if (!Handle_) throw Exception("Cannot create the main window: " + SystemMessage(GetLastError()) + ".");
    if (!Settings.IconResource.empty()) {
      if (HICON Icon = LoadIconW(Instance(), Widen(Settings.IconResource).c_str())) {
        SendMessageW(Handle_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(Icon));
        SendMessageW(Handle_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(Icon));
      }
    }
    LOGFONTW Font{};
    Font.lfHeight = Settings.FontHeight;
    Font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(Font.lfFaceName, Widen(Settings.FontName).c_str(), LF_FACESIZE);
    Font_ = CreateFontIndirectW(&Font);
    if (Font_) SendMessageW(Handle_, WM_SETFONT, reinterpret_cast<WPARAM>(Font_), FALSE);
  }

  ~TWin32Window() override {
    if (Handle_) {
      SetWindowLongPtrW(Handle_, GWLP_USERDATA, 0);
      DestroyWindow(Handle_);
    }
    if (OwnBrush_ && Brush_) DeleteObject(Brush_);
    if (Font_) DeleteObject(Font_);
  }

  void SetBounds(int Left, int Top, int Width, int Height) override {
    SetWindowPos(Handle_, nullptr, Left, Top, Width, Height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void SetCaption(const std::string& Caption) override { SetWindowTextW(Handle_, Widen(Caption).c_str()); }
  void Show() override {
    ShowWindow(Handle_, SW_SHOWNORMAL);
    UpdateWindow(Handle_);
  }
  void Hide() override { ShowWindow(Handle_, SW_HIDE); }
  bool Visible() const override { return IsWindowVisible(Handle_) != FALSE; }

  LRESULT Handle(UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
      case WM_CLOSE:
        // The form decides whether and how it closes.
        if (OnCloseRequest_) OnCloseRequest_();
        return 0;
      case WM_ERASEBKGND: {
        RECT Client;
        GetClientRect(Handle_, &Client);
        FillRect(reinterpret_cast<HDC>(WParam), &Client, Brush_);
        return 1;
      }
      default: return DefWindowProcW(Handle_, Message, WParam, LParam);
    }
  }

  void Attach(HWND Handle) { Handle_ = Handle; }

private:
  HWND Handle_ = nullptr;
  HBRUSH Brush_ = nullptr;
  bool OwnBrush_ = false;
  HFONT Font_ = nullptr;
  std::function<void()> OnCloseRequest_;
};

LRESULT CALLBACK WindowProc(HWND Handle, UINT Message, WPARAM WParam, LPARAM LParam) {
  if (Message == WM_NCCREATE) {
    auto* Window = static_cast<TWin32Window*>(reinterpret_cast<CREATESTRUCTW*>(LParam)->lpCreateParams);
    SetWindowLongPtrW(Handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Window));
    Window->Attach(Handle);
  }
  auto* Window = reinterpret_cast<TWin32Window*>(GetWindowLongPtrW(Handle, GWLP_USERDATA));
  return Window ? Window->Handle(Message, WParam, LParam) : DefWindowProcW(Handle, Message, WParam, LParam);
}

// Thread timers, dispatched by the message loop to the ITimer that owns each id.
std::map<UINT_PTR, std::function<void()>*>& Timers() {
  static std::map<UINT_PTR, std::function<void()>*> Map;
  return Map;
}

void CALLBACK TimerProc(HWND, UINT, UINT_PTR Id, DWORD) {
  const auto Found = Timers().find(Id);
  if (Found != Timers().end()) (*Found->second)();
}

class TWin32Timer : public ITimer {
public:
  explicit TWin32Timer(std::function<void()> OnTick) : OnTick_(std::move(OnTick)) {}
  ~TWin32Timer() override { Stop(); }
  void Start(unsigned IntervalMs) override {
    Stop();
    Id_ = SetTimer(nullptr, 0, IntervalMs, TimerProc);
    if (!Id_) throw Exception("Cannot start a timer: " + SystemMessage(GetLastError()) + ".");
    Timers()[Id_] = &OnTick_;
  }
  void Stop() override {
    if (!Id_) return;
    KillTimer(nullptr, Id_);
    Timers().erase(Id_);
    Id_ = 0;
  }

private:
  std::function<void()> OnTick_;
  UINT_PTR Id_ = 0;
};

}  // namespace

void InitializeApplication() {
  // The executable's manifest makes the program aware of each monitor's DPI:
  // positions and sizes are screen pixels, as stored. The item dialog is COM.
  const HRESULT Com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(Com) && Com != RPC_E_CHANGED_MODE)
    throw Exception("Cannot start COM: " + SystemMessage(static_cast<DWORD>(Com)) + ".");
}

void FinalizeApplication() {}

std::string ExecutableName() {
  std::vector<wchar_t> Buffer(MAX_PATH);
  for (;;) {
    const DWORD Length = GetModuleFileNameW(nullptr, Buffer.data(), static_cast<DWORD>(Buffer.size()));
    if (Length == 0) return {};
    if (Length < Buffer.size()) return Narrow(std::wstring_view(Buffer.data(), Length));
    Buffer.resize(Buffer.size() * 2);
  }
}

std::string HomeFolder() {
  const wchar_t* Profile = _wgetenv(L"USERPROFILE");
  return Profile ? Narrow(Profile) : std::string();
}

bool FolderIsWritable(const std::string& Folder) {
  // Access rights on Windows are too many to reason about; creating a file tells.
  std::wstring Probe = Widen(Folder);
  if (!Probe.empty() && Probe.back() != L'\\' && Probe.back() != L'/') Probe += L'\\';
  Probe += L".asm2rom-write-test-" + std::to_wstring(GetCurrentProcessId());
  HANDLE File = CreateFileW(Probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (File == INVALID_HANDLE_VALUE) return false;
  CloseHandle(File);
  return true;
}

// The system's dialogs speak the user's language; the program's own words stay as written here.
std::string TranslateText(const char* /*Context*/, const char* Text, const char* /*Disambiguation*/, int /*Count*/) {
  return Text;
}

std::string LoadFormResource(const std::string& Name) {
  HRSRC Found = FindResourceW(nullptr, Widen(Name).c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  HGLOBAL Loaded = Found ? LoadResource(nullptr, Found) : nullptr;
  const void* Data = Loaded ? LockResource(Loaded) : nullptr;
  if (!Data) throw Exception("The stored settings " + Name + " are not built into the program.");
  return std::string(static_cast<const char*>(Data), SizeofResource(nullptr, Found));
}

std::unique_ptr<IWindow> CreateFormWindow(const TWindowSettings& Settings, std::function<void()> OnCloseRequest) {
  return std::make_unique<TWin32Window>(Settings, std::move(OnCloseRequest));
}

std::unique_ptr<ITimer> MakeTimer(std::function<void()> OnTick) {
  return std::make_unique<TWin32Timer>(std::move(OnTick));
}

// Releases a COM interface when it goes.
template <typename T>
class TComPtr {
public:
  ~TComPtr() {
    if (Pointer_) Pointer_->Release();
  }
  T** Out() { return &Pointer_; }
  T* operator->() const { return Pointer_; }
  explicit operator bool() const { return Pointer_ != nullptr; }

private:
  T* Pointer_ = nullptr;
};

// The control that holds the line about the selected file.
constexpr DWORD kDescriptionControl = 1001;

// Keeps the item dialog's line about the selected file up to date.
class TSelectionEvents : public IFileDialogEvents {
public:
  TSelectionEvents(const TOpenDialogRequest& Request, IFileDialogCustomize* Customize)
      : Request_(Request), Customize_(Customize) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Id, void** Object) override {
    if (!Object) return E_POINTER;
    if (IsEqualIID(Id, IID_IUnknown) || IsEqualIID(Id, IID_IFileDialogEvents)) {
      *Object = static_cast<IFileDialogEvents*>(this);
      AddRef();
      return S_OK;
    }
    *Object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on RunOpenDialog's stack, past the dialog's last call.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE OnSelectionChange(IFileDialog* Dialog) override {
    IShellItem* Item = nullptr;
    std::string Line;
    if (SUCCEEDED(Dialog->GetCurrentSelection(&Item)) && Item) {
      SFGAOF Attributes = 0;
      wchar_t* Path = nullptr;
      // A folder under the selection says nothing.
      if (SUCCEEDED(Item->GetAttributes(SFGAO_FOLDER, &Attributes)) && !(Attributes & SFGAO_FOLDER) &&
          SUCCEEDED(Item->GetDisplayName(SIGDN_FILESYSPATH, &Path)) && Path) {
        try {
          Line = Request_.DescribeFile(Narrow(Path));
        } catch (...) {
          // A line that cannot be made is no line; the dialog goes on.
        }
        CoTaskMemFree(Path);
      }
      Item->Release();
    }
    Customize_->SetControlLabel(kDescriptionControl, Widen(Line).c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnFileOk(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnFolderChange(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShareViolation(IFileDialog*, IShellItem*, FDE_SHAREVIOLATION_RESPONSE*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OnTypeChange(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE*) override {
    return E_NOTIMPL;
  }

private:
  const TOpenDialogRequest& Request_;
  IFileDialogCustomize* Customize_;
};

bool RunOpenDialog(const TOpenDialogRequest& Request, std::vector<std::string>& Chosen) {
  // The system's item dialog opens where SetFolder says on every run; the
  // classic dialog shows the last folder picked from instead, once the same
  // initial folder has been passed before.
  TComPtr<IFileOpenDialog> Dialog;
  HRESULT Result = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                    reinterpret_cast<void**>(Dialog.Out()));
  if (FAILED(Result)) return false;  // the system's chooser failed: as good as cancelled
  FILEOPENDIALOGOPTIONS Options = 0;
  Dialog->GetOptions(&Options);
  Options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
  Options = Request.FileMustExist ? Options | FOS_FILEMUSTEXIST : Options & ~FOS_FILEMUSTEXIST;
  Options = Request.PathMustExist ? Options | FOS_PATHMUSTEXIST : Options & ~FOS_PATHMUSTEXIST;
  Options = Request.AllowMultiSelect ? Options | FOS_ALLOWMULTISELECT : Options & ~FOS_ALLOWMULTISELECT;
  // The item dialog has no read-only check box and is always resizable, as asked.
  Dialog->SetOptions(Options);
  if (!Request.Title.empty()) Dialog->SetTitle(Widen(Request.Title).c_str());
  std::vector<std::wstring> Texts;
  for (const auto& [Description, Patterns] : Request.Filters) {
    Texts.push_back(Widen(Description));
    Texts.push_back(Widen(Patterns));
  }
  std::vector<COMDLG_FILTERSPEC> Specs;
  for (std::size_t I = 0; I + 1 < Texts.size(); I += 2) Specs.push_back({Texts[I].c_str(), Texts[I + 1].c_str()});
  if (!Specs.empty()) {
    Dialog->SetFileTypes(static_cast<UINT>(Specs.size()), Specs.data());
    Dialog->SetFileTypeIndex(static_cast<UINT>(Request.FilterIndex + 1));
  }
  if (!Request.DefaultExt.empty()) Dialog->SetDefaultExtension(Widen(Request.DefaultExt).c_str());
  if (!Request.FileName.empty()) Dialog->SetFileName(Widen(Request.FileName).c_str());
  if (!Request.InitialDir.empty()) {
    TComPtr<IShellItem> Folder;
    if (SUCCEEDED(SHCreateItemFromParsingName(Widen(Request.InitialDir).c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(Folder.Out()))))
      Dialog->SetFolder(Folder.operator->());
  }
  // The line about the selected file, where the dialog takes a control of ours.
  TComPtr<IFileDialogCustomize> Customize;
  std::unique_ptr<TSelectionEvents> Events;
  DWORD Cookie = 0;
  if (Request.DescribeFile &&
      SUCCEEDED(Dialog->QueryInterface(IID_IFileDialogCustomize, reinterpret_cast<void**>(Customize.Out()))) &&
      SUCCEEDED(Customize->AddText(kDescriptionControl, L""))) {
    Events = std::make_unique<TSelectionEvents>(Request, Customize.operator->());
    if (FAILED(Dialog->Advise(Events.get(), &Cookie))) Cookie = 0;
  }
  const HRESULT Shown = Dialog->Show(nullptr);
  if (Cookie) Dialog->Unadvise(Cookie);
  if (FAILED(Shown)) return false;  // cancelled, or the chooser failed
  // One file or several, the results come as one array.
  TComPtr<IShellItemArray> Items;
  DWORD Count = 0;
  if (FAILED(Dialog->GetResults(Items.Out())) || FAILED(Items->GetCount(&Count))) return false;
  Chosen.clear();
  for (DWORD I = 0; I < Count; ++I) {
    TComPtr<IShellItem> Item;
    wchar_t* Path = nullptr;
    if (FAILED(Items->GetItemAt(I, Item.Out())) || FAILED(Item->GetDisplayName(SIGDN_FILESYSPATH, &Path)) || !Path)
      return false;
    Chosen.push_back(Narrow(Path));
    CoTaskMemFree(Path);
  }
  return !Chosen.empty();
}

int RunMessageBox(const TMessageBoxRequest& Request) {
  // The system's box offers fixed button sets; pick the one that holds ours.
  const auto Has = [&Request](TModalResult Result) {
    for (const TMessageButton& Button : Request.Buttons)
      if (Button.Result == Result) return true;
    return false;
  };
  UINT Type = MB_OK;
  if (Has(mrYes) && Has(mrNo)) Type = Has(mrCancel) ? MB_YESNOCANCEL : MB_YESNO;
  else if (Has(mrAbort) || Has(mrIgnore)) Type = MB_ABORTRETRYIGNORE;
  else if (Has(mrRetry)) Type = MB_RETRYCANCEL;
  else if (Has(mrOk) && Has(mrCancel)) Type = MB_OKCANCEL;
  switch (Request.Icon) {
    case TIcon::Warning: Type |= MB_ICONWARNING; break;
    case TIcon::Error: Type |= MB_ICONERROR; break;
    case TIcon::Information: Type |= MB_ICONINFORMATION; break;
    case TIcon::Question: Type |= MB_ICONQUESTION; break;
    case TIcon::None: break;
  }
  if (Request.DefaultButton == 1) Type |= MB_DEFBUTTON2;
  if (Request.DefaultButton == 2) Type |= MB_DEFBUTTON3;
  // The box answers with the pressed button's ID, which is its modal result.
  static_assert(IDOK == mrOk && IDCANCEL == mrCancel && IDABORT == mrAbort && IDRETRY == mrRetry &&
                IDIGNORE == mrIgnore && IDYES == mrYes && IDNO == mrNo);
  // No owner: the box is centred on the screen.
  return MessageBoxW(nullptr, Widen(Request.Text).c_str(), Widen(Request.Title).c_str(),
                     Type | MB_TASKMODAL | MB_SETFOREGROUND);
}

void RunMessageLoop() {
  MSG Message;
  while (GetMessageW(&Message, nullptr, 0, 0) > 0) {
    TranslateMessage(&Message);
    DispatchMessageW(&Message);
  }
}

void QuitMessageLoop() { PostQuitMessage(0); }

}  // namespace vcl::backend
