#include "FolderModel.h"

#include <QApplication>
#include <QCollator>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QStyle>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fnmatch.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace vcl::backend {

namespace {

struct TRow {
  QString Name;
  bool Folder = false;
  bool Stated = false;
  qint64 Size = 0;
  qint64 ModifiedMs = 0;
};

bool PassesFilters(const QString& Name, const std::vector<QByteArray>& Patterns) {
  if (Patterns.empty()) return true;
  const QByteArray Local = QFile::encodeName(Name);
  return std::any_of(Patterns.begin(), Patterns.end(), [&](const QByteArray& Pattern) {
    return fnmatch(Pattern.constData(), Local.constData(), 0) == 0;
  });
}

QCollator NameCollator() {
  QCollator Collator;
  Collator.setNumericMode(true);
  Collator.setCaseSensitivity(Qt::CaseInsensitive);
  return Collator;
}

}  // namespace

struct TFolderModel::TImpl {
  QString Folder;
  QStringList Filters;
  bool ShowHidden = false;
  bool Listed = false;
  std::vector<TRow> Rows;
  std::atomic<unsigned> Generation{0};
  std::thread Worker;
  QIcon FolderIcon, FileIcon;

  void Stop() {
    ++Generation;
    if (Worker.joinable()) Worker.join();
  }
};

TFolderModel::TFolderModel(QObject* Parent) : QAbstractTableModel(Parent), Impl_(std::make_unique<TImpl>()) {}

TFolderModel::~TFolderModel() { Impl_->Stop(); }

void TFolderModel::SetFolder(const QString& Folder) {
  Impl_->Stop();
  beginResetModel();
  Impl_->Folder = Folder;
  Impl_->Rows.clear();
  Impl_->Listed = false;
  endResetModel();
  const unsigned Generation = Impl_->Generation.load();
  std::vector<QByteArray> Patterns;
  for (const QString& Pattern : Impl_->Filters) Patterns.push_back(QFile::encodeName(Pattern));
  const bool ShowHidden = Impl_->ShowHidden;
  Impl_->Worker = std::thread([this, Folder, Generation, Patterns, ShowHidden] {
    std::vector<TRow> Rows;
    const QByteArray Path = QFile::encodeName(Folder);
    DIR* Dir = opendir(Path.constData());
    if (!Dir) {
      const QString Reason = QString::fromLocal8Bit(std::strerror(errno));
      QMetaObject::invokeMethod(
          this,
          [this, Generation, Reason] {
            if (Generation == Impl_->Generation.load()) emit ListingFailed(Reason);
          },
          Qt::QueuedConnection);
      return;
    }
    while (dirent* Entry = readdir(Dir)) {
      if (Generation != Impl_->Generation.load()) break;
      const char* Raw = Entry->d_name;
      if (std::strcmp(Raw, ".") == 0 || std::strcmp(Raw, "..") == 0) continue;
      if (Raw[0] == '.' && !ShowHidden) continue;
      bool IsDir = Entry->d_type == DT_DIR;
      if (Entry->d_type == DT_UNKNOWN || Entry->d_type == DT_LNK) {
        struct stat Info;
        IsDir = fstatat(dirfd(Dir), Raw, &Info, 0) == 0 && S_ISDIR(Info.st_mode);
      }
      TRow Row;
      Row.Name = QFile::decodeName(Raw);
      Row.Folder = IsDir;
      if (!IsDir && !PassesFilters(Row.Name, Patterns)) continue;
      Rows.push_back(std::move(Row));
    }
    closedir(Dir);
    const QCollator Collator = NameCollator();
    std::vector<std::pair<QCollatorSortKey, size_t>> Keys;
    Keys.reserve(Rows.size());
    for (size_t I = 0; I < Rows.size(); ++I) Keys.emplace_back(Collator.sortKey(Rows[I].Name), I);
    std::stable_sort(Keys.begin(), Keys.end(), [&](const auto& A, const auto& B) {
      if (Rows[A.second].Folder != Rows[B.second].Folder) return Rows[A.second].Folder;
      return A.first.compare(B.first) < 0;
    });
    std::vector<TRow> Sorted;
    Sorted.reserve(Rows.size());
    for (const auto& Key : Keys) Sorted.push_back(std::move(Rows[Key.second]));
    QMetaObject::invokeMethod(
        this,
        [this, Generation, Sorted = std::move(Sorted)]() mutable {
          if (Generation != Impl_->Generation.load()) return;
          if (!Sorted.empty()) {
            beginInsertRows(QModelIndex(), 0, static_cast<int>(Sorted.size()) - 1);
            Impl_->Rows = std::move(Sorted);
            endInsertRows();
          }
          Impl_->Listed = true;
          emit FolderListed();
        },
        Qt::QueuedConnection);
  });
}

QString TFolderModel::Folder() const { return Impl_->Folder; }

void TFolderModel::SetNameFilters(const QStringList& Patterns) {
  if (Patterns == Impl_->Filters) return;
  Impl_->Filters = Patterns;
  if (!Impl_->Folder.isEmpty()) SetFolder(Impl_->Folder);
}

QStringList TFolderModel::NameFilters() const { return Impl_->Filters; }

void TFolderModel::SetShowHidden(bool Show) {
  if (Show == Impl_->ShowHidden) return;
  Impl_->ShowHidden = Show;
  if (!Impl_->Folder.isEmpty()) SetFolder(Impl_->Folder);
}

bool TFolderModel::ShowHidden() const { return Impl_->ShowHidden; }

QString TFolderModel::FilePath(const QModelIndex& Index) const {
  if (!Index.isValid() || Index.row() >= rowCount()) return {};
  const QString& Name = Impl_->Rows[static_cast<size_t>(Index.row())].Name;
  return Impl_->Folder.endsWith(QLatin1Char('/')) ? Impl_->Folder + Name : Impl_->Folder + QLatin1Char('/') + Name;
}

bool TFolderModel::IsFolder(const QModelIndex& Index) const {
  return Index.isValid() && Index.row() < rowCount() && Impl_->Rows[static_cast<size_t>(Index.row())].Folder;
}

QModelIndex TFolderModel::IndexOfName(const QString& Name) const {
  for (size_t I = 0; I < Impl_->Rows.size(); ++I)
    if (Impl_->Rows[I].Name == Name) return index(static_cast<int>(I), NameColumn);
  return {};
}

bool TFolderModel::Listed() const { return Impl_->Listed; }

int TFolderModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(Impl_->Rows.size());
}

int TFolderModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : ColumnCount; }

QVariant TFolderModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= rowCount()) return {};
  TRow& Row = Impl_->Rows[static_cast<size_t>(Index.row())];
  switch (Role) {
    case PathRole: return FilePath(Index);
    case IsFolderRole: return Row.Folder;
    case Qt::EditRole:
      if (Index.column() == NameColumn) return Row.Name;
      break;
    case Qt::TextAlignmentRole:
      if (Index.column() == SizeColumn) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      break;
    case Qt::DecorationRole:
      if (Index.column() != NameColumn) break;
      if (Impl_->FolderIcon.isNull()) {
        Impl_->FolderIcon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
        Impl_->FileIcon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
      }
      return Row.Folder ? Impl_->FolderIcon : Impl_->FileIcon;
    case Qt::DisplayRole:
      switch (Index.column()) {
        case NameColumn: return Row.Name;
        case TypeColumn: {
          if (Row.Folder) return QStringLiteral("Folder");
          const qsizetype Dot = Row.Name.lastIndexOf(QLatin1Char('.'));
          if (Dot < 0 || Dot + 1 == Row.Name.size()) return QStringLiteral("File");
          return Row.Name.mid(Dot + 1).toUpper() + QStringLiteral(" File");
        }
        case SizeColumn:
        case DateColumn: {
          if (!Row.Stated) {
            struct stat Info;
            const QString Path = FilePath(Index);
            if (stat(QFile::encodeName(Path).constData(), &Info) == 0) {
              Row.Size = Info.st_size;
              Row.ModifiedMs = qint64(Info.st_mtim.tv_sec) * 1000 + Info.st_mtim.tv_nsec / 1000000;
            }
            Row.Stated = true;
          }
          if (Index.column() == DateColumn)
            return QLocale().toString(QDateTime::fromMSecsSinceEpoch(Row.ModifiedMs), QLocale::ShortFormat);
          if (Row.Folder) return QString();
          return QLocale().formattedDataSize(Row.Size);
        }
        default: break;
      }
      break;
    default: break;
  }
  return {};
}

QVariant TFolderModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(Section, Orientation, Role);
  switch (Section) {
    case NameColumn: return QCoreApplication::translate("QFileSystemModel", "Name");
    case SizeColumn: return QCoreApplication::translate("QFileSystemModel", "Size");
    case TypeColumn: return QCoreApplication::translate("QFileSystemModel", "Type", "All other platforms");
    case DateColumn: return QCoreApplication::translate("QFileSystemModel", "Date Modified");
    default: return {};
  }
}

Qt::ItemFlags TFolderModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags Flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (Index.column() == NameColumn) Flags |= Qt::ItemIsEditable;
  return Flags;
}

void TFolderModel::sort(int Column, Qt::SortOrder Order) {
  // The first version keeps the listing's own order.
  (void)Column;
  (void)Order;
}

}  // namespace vcl::backend
