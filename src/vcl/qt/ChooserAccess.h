#pragma once

class QDialog;

namespace vcl::backend {

// Names every list box (combo box) by the label it belongs to, as every other
// control is named, for screen readers: Qt on Linux names a list box by its
// current value, so that "Look in" read as a folder's path. Lists without a
// label keep Qt's name. Call it before the first window is created: Qt keeps
// the first description it made of each control.
void NameListsByTheirLabels();

// Ties the chooser's "Look in" and "Files of type" labels to their lists, and
// shows a frame in the palette's highlight colour (its text colour where the
// highlight would hardly stand out) around a tool button or the side bar that
// the keyboard, not the mouse, gave the focus.
void MakeChooserAccessible(QDialog& Dialog);

}  // namespace vcl::backend
