#include "ChooserPaths.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace vcl::backend {

QStringList TypedNames(const QString& Text) {
  if (!Text.contains(QLatin1Char('"'))) return Text.isEmpty() ? QStringList() : QStringList{Text};
  // Names between quotes; what stands between them only separates.
  QStringList Names;
  const QStringList Parts = Text.split(QLatin1Char('"'));
  for (qsizetype I = 1; I < Parts.size(); I += 2)
    if (!Parts[I].isEmpty()) Names << Parts[I];
  return Names;
}

QString ResolveTyped(const QString& Name, const QString& Folder) {
  QString Path = Name;
  const QString AsTyped = QDir(Folder).filePath(Name);
  if (!QFileInfo::exists(AsTyped)) {
    if (Name == QLatin1String("~") || Name.startsWith(QLatin1String("~/"))) Path = QDir::homePath() + Name.mid(1);
  }
  return QDir::cleanPath(QDir(Folder).absoluteFilePath(Path));
}

QString WithDefaultSuffix(const QString& Path, const QString& Suffix) {
  const QFileInfo Info(Path);
  if (Suffix.isEmpty() || Info.fileName().contains(QLatin1Char('.')) || Info.isDir()) return Path;
  return Path + QLatin1Char('.') + Suffix;
}

QStringList TypedFiles(const QString& Text, const QString& Folder, const QString& Suffix) {
  // A file whose own name holds a quote stands in the field as it is when it
  // is clicked; cut at its quotes it would be another file, converted in its stead.
  if (Text.contains(QLatin1Char('"'))) {
    const QString Whole = ResolveTyped(Text, Folder);
    if (QFileInfo(Whole).isFile()) return {Whole};
  }
  QStringList Files;
  for (const QString& Name : TypedNames(Text)) Files << WithDefaultSuffix(ResolveTyped(Name, Folder), Suffix);
  return Files;
}

QStringList FolderAndAncestors(const QString& Folder) {
  QStringList Chain;
  QString Path = QDir::cleanPath(Folder);
  while (!Path.isEmpty()) {
    Chain << Path;
    if (Path == QLatin1String("/")) break;
    const qsizetype Slash = Path.lastIndexOf(QLatin1Char('/'));
    Path = Slash <= 0 ? QStringLiteral("/") : Path.left(Slash);
  }
  return Chain;
}

TPathParts SplitTypedPath(const QString& Text, const QString& Folder) {
  const qsizetype Slash = Text.lastIndexOf(QLatin1Char('/'));
  if (Slash < 0) return {QString(), QString(), Text};
  const QString Prefix = Text.left(Slash + 1);
  return {ResolveTyped(Prefix, Folder), Prefix, Text.mid(Slash + 1)};
}

// Split on semicolons and ASCII white space, as Qt's chooser splits a
// filter's patterns (without a regular expression, whose engine would be
// loaded at start for this alone).
QStringList FilterPatterns(const QString& Patterns) {
  QStringList Result;
  QString Pattern;
  for (const QChar Char : Patterns) {
    const char16_t Unit = Char.unicode();
    if (Unit == u';' || Unit == u' ' || (Unit >= u'\t' && Unit <= u'\r')) {
      if (!Pattern.isEmpty()) Result << std::exchange(Pattern, QString());
    } else {
      Pattern += Char;
    }
  }
  if (!Pattern.isEmpty()) Result << Pattern;
  return Result;
}

}  // namespace vcl::backend
