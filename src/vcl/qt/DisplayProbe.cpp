// The questions put to the display before Qt starts: which display answers,
// whether the compositor draws window decorations, whether a session bus
// exists. Spoken on the wire (X through xcb, Wayland by hand) and bounded in
// time, so that Qt is started only on a display that will take it.

#include "DisplayProbe.h"

#include "SysUtils.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace vcl::backend {

namespace {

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
  bool Reached = false;           // the socket took the connection
  bool Answered = false;          // and the compositor answered within the bound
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
        if (Length > 0 && 16 + Length <= Size && Buffer.compare(At + 16, Length - 1, "zxdg_decoration_manager_v1") == 0)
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
    else
      Named +=
          "the Wayland display \"" + Wayland + "\"" + (Compositor.Reached ? " does not answer" : " cannot be reached");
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

}  // namespace

namespace {
// An X server resets when its last client leaves, and refuses connections
// while it does: were the probe's the only client (a build's Xvfb), Qt's
// connection right after it could find the server resetting and abort. So
// the probe's connection stays until Qt has its own.
TXConnection HeldX(nullptr, xcb_disconnect);
}  // namespace

void PrepareDisplay() {
  TXConnection X(nullptr, xcb_disconnect);
  ChooseReachablePlatform(X);
  UseNoBusUnlessOneExists(X);
  HeldX = std::move(X);
}

void ReleaseDisplay() { HeldX.reset(); }

}  // namespace vcl::backend
