#pragma once

namespace vcl::backend {

// Installs, once, the application's own style with the chooser's standard icons
// (files, folders, places, its tool buttons, Open and Cancel) drawn with the
// painter instead of read from image files: Qt's styles read them from files,
// and Qt loads every image-format plugin to find out what each file is, all
// while the chooser is being built. The icons are drawn in the palette's
// colours as they are when drawn (a dark theme gets light lines) and at the
// screen's own resolution, whatever its pixel ratio. Everything else is the
// style Qt chose.
void UseDrawnStandardIcons();

}  // namespace vcl::backend
