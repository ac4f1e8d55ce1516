// The layer's backend on Qt 6 Widgets.

#include "Backend.h"
#include "Graphics.h"
#include "SysUtils.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QWidget>
#include <QWindow>

#include <QDateTime>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace vcl::backend {

namespace {

// Created here unless the host (a test) made its own.
QApplication* OwnApplication = nullptr;

// The command line belongs to the program (the files it converts), not to
// Qt: a file named like one of Qt's options must not change how Qt starts.
int QtArgc = 1;
char QtArg0[] = "asm2rom";
char* QtArgv[] = {QtArg0, nullptr};

// File names are 8-bit strings as the file system has them; Qt decodes them its own way.
QString FromFileName(const std::string& Name) {
  return QFile::decodeName(QByteArray(Name.data(), static_cast<qsizetype>(Name.size())));
}
std::string ToFileName(const QString& Name) {
  const QByteArray Bytes = QFile::encodeName(Name);
  return std::string(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
}
QString FromText(const std::string& Text) {
  return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

QColor ToQColor(int Color) {
  if (Color == clBtnFace) return QApplication::palette().color(QPalette::Button);
  if (Color == clWindowText) return QApplication::palette().color(QPalette::WindowText);
  const auto Bits = static_cast<std::uint32_t>(Color);
  return QColor(static_cast<int>(Bits & 0xFF), static_cast<int>((Bits >> 8) & 0xFF),
                static_cast<int>((Bits >> 16) & 0xFF));
}

class TFormWidget : public QWidget {
public:
  explicit TFormWidget(std::function<void()> OnCloseRequest) : OnCloseRequest_(std::move(OnCloseRequest)) {}

protected:
  void closeEvent(QCloseEvent* Event) override {
    // The form decides whether and how it closes.
    Event->ignore();
    if (OnCloseRequest_) OnCloseRequest_();
  }

private:
  std::function<void()> OnCloseRequest_;
};

class TQtWindow : public IWindow {
public:
  TQtWindow(const TWindowSettings& Settings, std::function<void()> OnCloseRequest)
      : Widget_(std::make_unique<TFormWidget>(std::move(OnCloseRequest))) {
    Widget_->setWindowTitle(FromText(Settings.Caption));
    QPalette Palette = Widget_->palette();
    Palette.setColor(QPalette::Window, ToQColor(Settings.Color));
    Palette.setColor(QPalette::WindowText, ToQColor(Settings.FontColor));
    Widget_->setPalette(Palette);
    Widget_->setAutoFillBackground(true);
    QFont Font(FromText(Settings.FontName));
    if (Settings.FontHeight != 0) Font.setPixelSize(Settings.FontHeight < 0 ? -Settings.FontHeight : Settings.FontHeight);
    Widget_->setFont(Font);
    if (!Settings.IconResource.empty())
      Widget_->setWindowIcon(QIcon(":/vcl/icons/" + FromText(Settings.IconResource)));
    SetBounds(Settings.Left, Settings.Top, Settings.Width, Settings.Height);
    Widget_->winId();  // the native window exists from here on, hidden
    // Now that it exists, the platform knows the frame it will get.
    SetBounds(Settings.Left, Settings.Top, Settings.Width, Settings.Height);
  }

  // Left, Top, Width and Height are the outer frame; Qt places the inside.
  void SetBounds(int Left, int Top, int Width, int Height) override {
    Bounds_ = QRect(Left, Top, Width, Height);
    const QMargins Frame = Widget_->windowHandle() ? Widget_->windowHandle()->frameMargins() : QMargins();
    Widget_->setGeometry(Bounds_ - Frame);
  }

  void SetCaption(const std::string& Caption) override { Widget_->setWindowTitle(FromText(Caption)); }

  void Show() override {
    Widget_->show();
    // A window manager may add its frame only once the window is shown.
    if (Widget_->frameGeometry() != Bounds_) SetBounds(Bounds_.x(), Bounds_.y(), Bounds_.width(), Bounds_.height());
  }

  void Hide() override { Widget_->hide(); }
  bool Visible() const override { return Widget_->isVisible(); }

private:
  std::unique_ptr<TFormWidget> Widget_;
  QRect Bounds_;
};

class TQtTimer : public ITimer {
public:
  explicit TQtTimer(std::function<void()> OnTick) {
    Timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Timer_, &QTimer::timeout, [Tick = std::move(OnTick)] { Tick(); });
  }
  void Start(unsigned IntervalMs) override { Timer_.start(static_cast<int>(IntervalMs)); }
  void Stop() override { Timer_.stop(); }

private:
  QTimer Timer_;
};

// The chooser's icons come from the style and its type names from the
// suffix: no icon theme is searched per icon and no MIME database per file,
// which on some desktops costs seconds for a large folder.
class TQuickIconProvider : public QAbstractFileIconProvider {
public:
  TQuickIconProvider() {
    QStyle* Style = QApplication::style();
    File_ = Style->standardIcon(QStyle::SP_FileIcon);
    Folder_ = Style->standardIcon(QStyle::SP_DirIcon);
    Drive_ = Style->standardIcon(QStyle::SP_DriveHDIcon);
    Computer_ = Style->standardIcon(QStyle::SP_ComputerIcon);
    Network_ = Style->standardIcon(QStyle::SP_DriveNetIcon);
    Desktop_ = Style->standardIcon(QStyle::SP_DesktopIcon);
    Trash_ = Style->standardIcon(QStyle::SP_TrashIcon);
  }

  QIcon icon(IconType Type) const override {
    switch (Type) {
      case Computer: return Computer_;
      case Desktop: return Desktop_;
      case Trashcan: return Trash_;
      case Network: return Network_;
      case Drive: return Drive_;
      case Folder: return Folder_;
      case File: break;
    }
    return File_;
  }

  QIcon icon(const QFileInfo& Info) const override {
    if (Info.isRoot()) return Drive_;
    return Info.isDir() ? Folder_ : File_;
  }

  QString type(const QFileInfo& Info) const override {
    if (Info.isRoot()) return QStringLiteral("Drive");
    if (Info.isDir()) return QStringLiteral("Folder");
    const QString Suffix = Info.suffix();
    return Suffix.isEmpty() ? QStringLiteral("File") : Suffix.toUpper() + QStringLiteral(" File");
  }

private:
  QIcon File_, Folder_, Drive_, Computer_, Network_, Desktop_, Trash_;
};

QMessageBox::Icon ToQIcon(TIcon Icon) {
  switch (Icon) {
    case TIcon::Warning: return QMessageBox::Warning;
    case TIcon::Error: return QMessageBox::Critical;
    case TIcon::Information: return QMessageBox::Information;
    case TIcon::Question: return QMessageBox::Question;
    case TIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

// A display server that accepts and then never answers (frozen, or not a
// display server at all) would hold the program, and a build whose failing
// file wanted a box, forever: every question put to a display before Qt
// starts has this bound, and such a display counts as none.
constexpr std::chrono::milliseconds kDisplayAnswerBound{2000};

// A connection to the X display for the questions asked before Qt starts;
// asked once, it serves them all.
using TXConnection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// xcb waits for the server's greeting without any bound, so it waits on a
// thread of its own, which is left behind when no greeting comes in time
// (the program then reports that and ends). Null when the server did not
// answer; else a connection, which may have failed.
TXConnection ConnectXWithinBound(const std::string& Display) {
  struct TState {
    std::mutex Lock;
    std::condition_variable Finished;
    xcb_connection_t* Connection = nullptr;
    bool Done = false, Abandoned = false;
  };
  const auto State = std::make_shared<TState>();
  std::thread([State, Display] {
    xcb_connection_t* Connection = xcb_connect(Display.c_str(), nullptr);
    const std::lock_guard Hold(State->Lock);
    if (State->Abandoned) {
      xcb_disconnect(Connection);
      return;
    }
    State->Connection = Connection;
    State->Done = true;
    State->Finished.notify_one();
  }).detach();
  std::unique_lock Hold(State->Lock);
  if (State->Finished.wait_for(Hold, kDisplayAnswerBound, [&State] { return State->Done; }))
    return TXConnection(State->Connection, xcb_disconnect);
  State->Abandoned = true;
  return TXConnection(nullptr, xcb_disconnect);
}

enum class TDisplayAnswer { None, Refused, Silent, Answered };

// Keeps the connection in X when the display answered.
TDisplayAnswer AskX(const std::string& Display, TXConnection& X) {
  if (Display.empty()) return TDisplayAnswer::None;
  TXConnection Connection = ConnectXWithinBound(Display);
  if (!Connection) return TDisplayAnswer::Silent;
  if (xcb_connection_has_error(Connection.get()) != 0) return TDisplayAnswer::Refused;
  X = std::move(Connection);
  return TDisplayAnswer::Answered;
}

// What the program needs to know of a Wayland compositor before Qt starts.
struct TWaylandCompositor {
  bool Reached = false;   // the socket took the connection
  bool Answered = false;  // and the compositor answered within the bound
  bool DecoratesWindows = false;  // offers server-side decorations (xdg-decoration)
};

// Reads the compositor's list of globals the way every Wayland client starts:
// wl_display.get_registry, then wl_display.sync, and the registry's "global"
// events until the sync's "done". Spoken on the wire so that the program does
// not depend on libwayland-client where Qt's Wayland support is not installed.
TWaylandCompositor AskWaylandCompositor(const std::string& Name) {
  TWaylandCompositor Found;
  if (Name.empty()) return Found;
  std::string Path = Name;
  if (Path.front() != '/') {
    const std::string Runtime = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
    if (Runtime.empty()) return Found;
    Path = Runtime + "/" + Name;
  }
  sockaddr_un Address{};
  if (Path.size() >= sizeof Address.sun_path) return Found;
  Address.sun_family = AF_UNIX;
  Path.copy(Address.sun_path, Path.size());
  const int Socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Socket < 0) return Found;
  Found.Reached = ::connect(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0;
  constexpr std::uint32_t Display = 1, Registry = 2, Callback = 3;
  const std::uint32_t Requests[] = {Display, (12u << 16) | 1u, Registry, Display, (12u << 16) | 0u, Callback};
  if (!Found.Reached || ::send(Socket, Requests, sizeof Requests, MSG_NOSIGNAL) != sizeof Requests) {
    ::close(Socket);
    return Found;
  }
  std::string Buffer;
  bool Done = false;
  const auto Deadline = std::chrono::steady_clock::now() + kDisplayAnswerBound;
  while (!Done) {
    const auto Left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now()).count();
    pollfd Wait{Socket, POLLIN, 0};
    char Chunk[4096];
    if (Left <= 0 || ::poll(&Wait, 1, static_cast<int>(Left)) <= 0) break;
    const ssize_t Got = ::recv(Socket, Chunk, sizeof Chunk, 0);
    if (Got <= 0) break;
    Buffer.append(Chunk, static_cast<std::size_t>(Got));
    std::size_t At = 0;
    while (!Done && Buffer.size() - At >= 8) {
      std::uint32_t Header[2];
      std::memcpy(Header, Buffer.data() + At, sizeof Header);
      const std::size_t Size = Header[1] >> 16, Opcode = Header[1] & 0xFFFF;
      if (Size < 8) {
        Done = true;
        break;
      }
      if (Buffer.size() - At < Size) break;
      if (Header[0] == Registry && Opcode == 0 && Size >= 16) {  // global: name, interface, version
        std::uint32_t Length = 0;
        std::memcpy(&Length, Buffer.data() + At + 12, sizeof Length);
        if (Length > 0 && 16 + Length <= Size &&
            Buffer.compare(At + 16, Length - 1, "zxdg_decoration_manager_v1") == 0)
          Found.DecoratesWindows = true;
      }
      // The sync's answer, or an error on the display: nothing more will come.
      if ((Header[0] == Callback || Header[0] == Display) && Opcode == 0) {
        Found.Answered = Header[0] == Callback;
        Done = true;
      }
      At += Size;
    }
    Buffer.erase(0, At);
  }
  ::close(Socket);
  return Found;
}

bool HasWaylandPlugin() {
  const QDir Platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
  return !Platforms.entryList({"libqwayland*"}, QDir::Files).isEmpty();
}

// Widgets are drawn into shared memory; yet Qt 6.4 asks its GL buffer
// integration whether it may draw window decorations, and that loads the whole
// EGL and Mesa stack (some 50 MB) into a program that never draws with GL.
// Where the compositor draws the decorations itself, Qt would draw none anyway,
// so it is told not to, and never asks. Where decorations are the client's
// (GNOME), Qt can draw them only with that integration: the window keeps its
// title bar. The user's own choices stand.
void DrawInSharedMemory(const TWaylandCompositor& Compositor) {
  if (!Compositor.DecoratesWindows) return;
  if (qEnvironmentVariableIsSet("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION") ||
      qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION"))
    return;
  qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
}

// Qt aborts when the display it is told of cannot be reached; find one that
// can, or say that there is none, before Qt starts. X holds the connection
// to the X display when that was chosen.
void ChooseReachablePlatform(TXConnection& X) {
  const std::string Platform = qEnvironmentVariable("QT_QPA_PLATFORM").toStdString();
  const bool AsksX = Platform.rfind("xcb", 0) == 0;
  const bool AsksWayland = Platform.rfind("wayland", 0) == 0;
  if (!Platform.empty() && !AsksX && !AsksWayland) return;  // offscreen, vnc, ...: Qt's own affair
  const std::string XName = qEnvironmentVariable("DISPLAY").toStdString();
  const std::string Wayland = qEnvironmentVariable("WAYLAND_DISPLAY").toStdString();
  if (XName.empty() && Wayland.empty())
    throw Exception("No display to show the program on: neither DISPLAY nor WAYLAND_DISPLAY is set.");
  const TWaylandCompositor Compositor = AsksX ? TWaylandCompositor() : AskWaylandCompositor(Wayland);
  const bool WaylandUsable = Compositor.Answered && HasWaylandPlugin();
  if (WaylandUsable && (AsksWayland || Platform.empty())) {
    DrawInSharedMemory(Compositor);
    return;
  }
  const TDisplayAnswer XAnswer = AskX(XName, X);
  if (XAnswer == TDisplayAnswer::Answered) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    return;
  }
  std::string Named;
  if (!XName.empty())
    Named += "the X display \"" + XName + "\"" +
             (XAnswer == TDisplayAnswer::Silent ? " does not answer" : " cannot be reached");
  if (!Wayland.empty() && !AsksX) {
    if (!Named.empty()) Named += ", and ";
    if (!HasWaylandPlugin()) Named += "Qt's Wayland support is not installed (package qt6-wayland)";
    else Named += "the Wayland display \"" + Wayland + "\"" + (Compositor.Reached ? " does not answer" : " cannot be reached");
  }
  throw Exception("No display to show the program on: " + Named + ".");
}

// A bus that dbus-launch started for this user on this X display: it owns
// the selection that libdbus asks for before it would start one. Asked on X
// where the display was chosen, else on a connection of its own.
bool XDisplayHasBus(const TXConnection& X) {
  QFile MachineId(QStringLiteral("/var/lib/dbus/machine-id"));
  if (!MachineId.open(QIODevice::ReadOnly)) {
    MachineId.setFileName(QStringLiteral("/etc/machine-id"));
    if (!MachineId.open(QIODevice::ReadOnly)) return false;
  }
  const passwd* User = ::getpwuid(::getuid());
  if (!User) return false;
  const std::string Selection =
      "_DBUS_SESSION_BUS_SELECTION_" + std::string(User->pw_name) + "_" + MachineId.readLine().trimmed().toStdString();
  TXConnection Own(nullptr, xcb_disconnect);
  if (!X) {
    const std::string Display = qEnvironmentVariable("DISPLAY").toStdString();
    if (Display.empty()) return false;
    Own = ConnectXWithinBound(Display);
    if (!Own) return false;
  }
  xcb_connection_t* Connection = X ? X.get() : Own.get();
  bool Owned = false;
  if (xcb_connection_has_error(Connection) == 0) {
    const xcb_intern_atom_cookie_t Cookie =
        xcb_intern_atom(Connection, 1, static_cast<std::uint16_t>(Selection.size()), Selection.c_str());
    if (xcb_intern_atom_reply_t* Atom = xcb_intern_atom_reply(Connection, Cookie, nullptr)) {
      if (Atom->atom != XCB_ATOM_NONE) {
        const xcb_get_selection_owner_cookie_t Owner = xcb_get_selection_owner(Connection, Atom->atom);
        if (xcb_get_selection_owner_reply_t* Reply = xcb_get_selection_owner_reply(Connection, Owner, nullptr)) {
          Owned = Reply->owner != XCB_NONE;
          std::free(Reply);
        }
      }
      std::free(Atom);
    }
  }
  return Owned;
}

// With no session bus named, libdbus looks at the standard place and, where
// dbus-x11 is installed, otherwise starts a bus of its own for Qt's
// accessibility bridge: a daemon left running and files written under HOME.
// A bus that exists is still used, so screen readers keep working.
void UseNoBusUnlessOneExists(const TXConnection& X) {
  if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) return;
  const QByteArray Runtime = qgetenv("XDG_RUNTIME_DIR");
  struct stat Bus {};
  if (!Runtime.isEmpty() && ::stat((Runtime + "/bus").constData(), &Bus) == 0 && S_ISSOCK(Bus.st_mode)) return;
  if (XDisplayHasBus(X)) return;
  // A transport libdbus does not know: connecting fails, and nothing is launched.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

// Qt's own texts (the chooser's labels and buttons) in the user's language
// where Qt has them; the program's own texts are set by the program and stay.
void LoadQtTranslations() {
  QCoreApplication* App = QCoreApplication::instance();
  const QString Name = QStringLiteral("vcl-qt-translations");
  if (App->findChild<QTranslator*>(Name, Qt::FindDirectChildrenOnly)) return;
  auto* Translator = new QTranslator(App);
  Translator->setObjectName(Name);
  if (Translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(Translator);
  else
    delete Translator;
}

// Qt's first size cuts the chooser's columns short ("118…tes"): widen the
// columns to what an ordinary size and date take in the user's language, and
// the chooser with them. Nothing is remembered between runs.
void FitChooserColumns(QFileDialog& Dialog) {
  auto* View = Dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!View) return;
  QHeaderView* Header = View->header();
  if (Header->count() < 4) return;
  const QFontMetrics Metrics(View->font());
  const QLocale Locale;
  // The view's text margins, and a space either side so that figures do not touch.
  const int Padding = 2 * View->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, View) +
                      2 * Metrics.horizontalAdvance(QLatin1Char(' ')) + 4;
  const auto Widest = [&Metrics](const QStringList& Texts) {
    int Width = 0;
    for (const QString& Text : Texts) Width = std::max(Width, Metrics.horizontalAdvance(Text));
    return Width;
  };
  const QStringList Sizes = {Locale.formattedDataSize(1023), Locale.formattedDataSize(1024 * 1024 - 1),
                             Locale.formattedDataSize(qint64(1000) * 1024 * 1024 - 1)};
  const TQuickIconProvider Provider;
  const QStringList Types = {Provider.type(QFileInfo(QStringLiteral("a.asm"))), Provider.type(QFileInfo(QDir::homePath())),
                             Provider.type(QFileInfo(QDir::rootPath()))};
  const QStringList Dates = {Locale.toString(QDateTime(QDate(2028, 12, 28), QTime(20, 58, 58)), QLocale::ShortFormat),
                             Locale.toString(QDateTime(QDate(2028, 9, 28), QTime(10, 58, 58)), QLocale::ShortFormat)};
  const int Wanted[] = {Widest(Sizes), Widest(Types), Widest(Dates)};
  int Extra = 0;
  for (int Column = 1; Column <= 3; ++Column) {
    const int Width = std::max(Wanted[Column - 1] + Padding, Header->sectionSizeHint(Column));
    if (Width <= Header->sectionSize(Column)) continue;
    Extra += Width - Header->sectionSize(Column);
    Header->resizeSection(Column, Width);
  }
  Dialog.resize(Dialog.sizeHint() + QSize(Extra, 0));
}

}  // namespace

void InitializeApplication() {
  if (!QCoreApplication::instance()) {
    {
      TXConnection X(nullptr, xcb_disconnect);
      ChooseReachablePlatform(X);
      UseNoBusUnlessOneExists(X);
    }
    // Qt's own chooser everywhere: no platform dialog is built and thrown away.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    OwnApplication = new QApplication(QtArgc, QtArgv);
#ifdef VCL_DESKTOP_FILE_NAME
    QGuiApplication::setDesktopFileName(QStringLiteral(VCL_DESKTOP_FILE_NAME));
#endif
  }
  LoadQtTranslations();
  // The program keeps no settings, and the chooser must not read another
  // program's last folder or write its own: Qt's settings go to a place
  // that can never hold a file.
  for (const QSettings::Format Format : {QSettings::NativeFormat, QSettings::IniFormat})
    for (const QSettings::Scope Scope : {QSettings::UserScope, QSettings::SystemScope})
      QSettings::setPath(Format, Scope, QStringLiteral("/dev/null"));
  // Icons come from the style; a stray icon folder without a cache would
  // otherwise be probed hundreds of times for every icon not found. (An
  // empty list would mean Qt's default folders again.)
  QIcon::setThemeSearchPaths({QStringLiteral(":/vcl/no-icon-theme")});
  QIcon::setFallbackSearchPaths({QStringLiteral(":/vcl/no-icon-theme")});
  // The application ends when its main form closes, not when its last window does
  // (the chooser and the message box close before the main window is ever shown).
  QApplication::setQuitOnLastWindowClosed(false);
}

void FinalizeApplication() {
  delete OwnApplication;
  OwnApplication = nullptr;
}

std::string ExecutableName() {
  if (QCoreApplication::instance()) return ToFileName(QCoreApplication::applicationFilePath());
  std::error_code Error;
  const auto Path = std::filesystem::read_symlink("/proc/self/exe", Error);
  return Error ? std::string() : Path.string();
}

std::string HomeFolder() { return ToFileName(QDir::homePath()); }

bool FolderIsWritable(const std::string& Folder) {
  return ::faccessat(AT_FDCWD, Folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string LoadFormResource(const std::string& Name) {
  QFile Resource(":/vcl/forms/" + FromText(Name));
  if (!Resource.open(QIODevice::ReadOnly))
    throw Exception("The stored settings " + Name + " are not built into the program.");
  const QByteArray Bytes = Resource.readAll();
  return std::string(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
}

std::unique_ptr<IWindow> CreateFormWindow(const TWindowSettings& Settings, std::function<void()> OnCloseRequest) {
  return std::make_unique<TQtWindow>(Settings, std::move(OnCloseRequest));
}

std::unique_ptr<ITimer> MakeTimer(std::function<void()> OnTick) {
  return std::make_unique<TQtTimer>(std::move(OnTick));
}

bool RunOpenDialog(const TOpenDialogRequest& Request, std::string& Chosen) {
  QFileDialog Dialog(nullptr, FromText(Request.Title), FromFileName(Request.InitialDir));
  // Qt's own chooser behaves the same on every desktop.
  Dialog.setOption(QFileDialog::DontUseNativeDialog);
  static TQuickIconProvider* const IconProvider = new TQuickIconProvider;
  Dialog.setIconProvider(IconProvider);
  Dialog.setFileMode(Request.FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // Descriptions only, as the filter's author wrote them.
  Dialog.setOption(QFileDialog::HideNameFilterDetails);
  QStringList Filters;
  for (const auto& [Description, Patterns] : Request.Filters)
    Filters << FromText(Description) + " (" + FromText(Patterns).replace(';', ' ') + ")";
  if (!Filters.isEmpty()) {
    Dialog.setNameFilters(Filters);
    Dialog.selectNameFilter(Filters.value(Request.FilterIndex, Filters.front()));
  }
  if (!Request.DefaultExt.empty()) Dialog.setDefaultSuffix(FromText(Request.DefaultExt));
  if (!Request.FileName.empty()) Dialog.selectFile(FromFileName(Request.FileName));
  FitChooserColumns(Dialog);
  Dialog.setSizeGripEnabled(Request.EnableSizing);
  if (!Request.EnableSizing) Dialog.setFixedSize(Dialog.size());
  if (Dialog.exec() != QDialog::Accepted) return false;
  const QStringList Files = Dialog.selectedFiles();
  if (Files.isEmpty()) return false;
  Chosen = ToFileName(Files.front());
  return true;
}

int RunMessageBox(const TMessageBoxRequest& Request) {
  if (!QCoreApplication::instance()) {
    // Nowhere to show it: the message still reaches the user.
    std::fprintf(stderr, "%s: %s\n", Request.Title.c_str(), Request.Text.c_str());
    return Request.Buttons.empty() ? mrNone : Request.Buttons[static_cast<std::size_t>(Request.DefaultButton)].Result;
  }
  QMessageBox Box;
  Box.setWindowTitle(FromText(Request.Title));
  Box.setTextFormat(Qt::PlainText);
  Box.setText(FromText(Request.Text));
  Box.setIcon(ToQIcon(Request.Icon));
  std::vector<QPushButton*> Buttons;
  for (const TMessageButton& Button : Request.Buttons)
    Buttons.push_back(Box.addButton(FromText(Button.Caption), QMessageBox::AcceptRole));
  const auto At = [&Buttons](int Index) {
    return Index >= 0 && static_cast<std::size_t>(Index) < Buttons.size() ? Buttons[static_cast<std::size_t>(Index)]
                                                                          : nullptr;
  };
  if (QPushButton* Default = At(Request.DefaultButton)) Box.setDefaultButton(Default);
  if (QPushButton* Escape = At(Request.EscapeButton)) Box.setEscapeButton(Escape);
  Box.exec();
  for (std::size_t I = 0; I < Buttons.size(); ++I)
    if (Box.clickedButton() == Buttons[I]) return Request.Buttons[I].Result;
  return 0;
}

void RunMessageLoop() { QApplication::exec(); }

void QuitMessageLoop() { QCoreApplication::exit(0); }

}  // namespace vcl::backend
