#pragma once

#include <QIcon>

namespace vcl::backend {

enum class TDrawnIcon {
  File, Folder, Drive, Computer, Network, Desktop, Trash,
  Back, Forward, Parent, NewFolder, ListView, DetailView
};

// Returns an icon that is painted, never decoded: no image file is read and no
// image-format plugin is loaded for it. It is drawn in the application
// palette's colours as they are when it is drawn (a dark theme gets light
// lines) and at the device's own resolution, whatever its pixel ratio.
QIcon MakeDrawnIcon(TDrawnIcon Kind);

}  // namespace vcl::backend
