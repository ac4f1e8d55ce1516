#pragma once

// What the chooser makes of the text typed into its file-name field, and of a
// folder's place in the tree: pure functions of strings (and, for what exists,
// of the file system), no widget.

#include <QString>
#include <QStringList>

namespace vcl::backend {

// The names in the field: several when it holds quoted names ("a" "b"), else
// the whole text as one name (quotes and spaces in it included).
QStringList TypedNames(const QString& Text);

// Name as an absolute, cleaned path: "~" and "~/..." at its start are the
// home folder, and a relative name is taken in Folder. A name that exists as typed in Folder is
// taken as it is ("~x" may be a file's real name).
QString ResolveTyped(const QString& Name, const QString& Folder);

// Path with ".Suffix" added when Suffix is given and the file's name has no
// dot and is no folder.
QString WithDefaultSuffix(const QString& Path, const QString& Suffix);

// The typed text as files chosen: each name resolved and given the default
// suffix; text with quotes that names an existing file whole is that file.
QStringList TypedFiles(const QString& Text, const QString& Folder, const QString& Suffix);

// Folder and the folders above it, nearest first, ending with "/".
QStringList FolderAndAncestors(const QString& Folder);

// Where typed text that names a path points: the folder part of Text (up to
// its last '/'), resolved in Folder, and the part after it. Empty Dir when
// Text has no '/'.
struct TPathParts {
  QString Dir;     // absolute folder to list, or empty
  QString Prefix;  // Text up to and with its last '/', as typed
  QString Rest;    // what follows it
};
TPathParts SplitTypedPath(const QString& Text, const QString& Folder);

// "*.asm;*.inc" or "*.asm *.inc" as its patterns.
QStringList FilterPatterns(const QString& Patterns);

}  // namespace vcl::backend
