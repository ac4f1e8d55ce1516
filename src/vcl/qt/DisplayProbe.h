#pragma once

namespace vcl::backend {

// Readies the environment for Qt before it starts: chooses a display that
// answers within a bound (X or Wayland), tells Qt how to draw on it, and keeps
// libdbus from starting a session bus where none exists. Throws Exception
// naming each display and why it cannot be used when none can.
void PrepareDisplay();
// Lets go of what PrepareDisplay held, once Qt is connected to the display.
void ReleaseDisplay();

}  // namespace vcl::backend
