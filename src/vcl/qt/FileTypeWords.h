#pragma once

// The Type column's words: Qt's own for folders, drives and what is neither a
// file nor a folder (its catalogs translate them), and for a file the
// description the system's file-type database gives it (translated there).

#include <QString>

namespace vcl::backend::listing {

// Qt's words, as its file dialog shows them; cheap, for the GUI thread.
QString FolderWord();
QString DriveWord();
QString UnknownWord();   // a FIFO, a socket, a device
QString ShortcutWord();  // a symbolic link that leads nowhere

// The description of the regular file at Path (named Name in its folder), in
// the user's language. Names in one folder with the same suffix (or, without
// a dot, the same name) share one answer, found once: by the name where the
// database knows it, else by the first such file's content. Loads the database on the
// first call, which takes a while: call it off the GUI thread. Thread-safe.
QString FileTypeWord(const QString& Path, const QString& Name);

}  // namespace vcl::backend::listing
