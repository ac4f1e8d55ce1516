#include "FileTypeWords.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QMimeDatabase>
#include <QMimeType>

#include <mutex>

namespace vcl::backend::listing {

namespace {

QString QtWord(const char* Text, const char* Comment = nullptr) {
  return QCoreApplication::translate("QAbstractFileIconProvider", Text, Comment);
}

// The part of Name that decides its type for every file so named: from its
// first dot ("tar.gz"), or the whole name where it has none ("Makefile").
QString KeyOf(const QString& Name) {
  const qsizetype Dot = Name.indexOf(QLatin1Char('.'), 1);
  return Dot < 0 ? Name : Name.mid(Dot);
}

}  // namespace

QString FolderWord() { return QtWord("Folder", "All other platforms"); }
QString DriveWord() { return QtWord("Drive"); }
QString UnknownWord() { return QtWord("Unknown"); }
QString ShortcutWord() { return QtWord("Shortcut", "All other platforms"); }

QString FileTypeWord(const QString& Path, const QString& Name) {
  static std::mutex Mutex;
  static QHash<QString, QString> Known;
  // The database's words are in the language of the moment; a suffix it
  // does not know is told by content, which is alike in one folder.
  const QString Key = QLocale().name() + QLatin1Char(':') + Path.left(Path.size() - Name.size()) + KeyOf(Name);
  {
    const std::lock_guard Lock(Mutex);
    const auto Found = Known.constFind(Key);
    if (Found != Known.constEnd()) return *Found;
  }
  // Looked up outside the lock: a file slow to read holds no other thread.
  const QMimeType Type = QMimeDatabase().mimeTypeForFile(Path);
  QString Word = Type.comment().isEmpty() ? Type.name() : Type.comment();
  // What a file turned out to be (a FIFO the listing took for a file) says
  // nothing of the others so named.
  if (!Type.name().startsWith(QLatin1String("inode/"))) {
    const std::lock_guard Lock(Mutex);
    Known.insert(Key, Word);
  }
  return Word;
}

}  // namespace vcl::backend::listing
