#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <memory>

namespace vcl::backend {

// One folder's entries for the chooser, flat (one row per entry, no tree).
// The folder is read on a worker thread, in batches merged into the sorted
// rows as they arrive; a row's size and date are read only once a view asks
// for them, also off the GUI thread, and arrive through dataChanged. Nothing
// of the files' contents is read.
class TFolderModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum TColumn { NameColumn, SizeColumn, TypeColumn, DateColumn, ColumnCount };
  enum TRole { PathRole = Qt::UserRole + 1 /* QString, absolute path */, IsFolderRole /* bool */ };
  explicit TFolderModel(QObject* Parent = nullptr);
  ~TFolderModel() override;
  // Starts listing Folder (absolute, cleaned) on a worker thread; the old rows go at once.
  void SetFolder(const QString& Folder);
  QString Folder() const;
  // Shell patterns ("*.asm", "*.inc"), case as the file system has it; folders always pass.
  // An empty list shows every file.
  void SetNameFilters(const QStringList& Patterns);
  QStringList NameFilters() const;
  // Names starting with '.' are hidden unless shown (off by default).
  void SetShowHidden(bool Show);
  bool ShowHidden() const;
  // The entry's absolute path; empty for an invalid index.
  QString FilePath(const QModelIndex& Index) const;
  bool IsFolder(const QModelIndex& Index) const;
  // The exact name in the current folder, or an invalid index.
  QModelIndex IndexOfName(const QString& Name) const;
  // The whole folder has been read and is in the rows.
  bool Listed() const;

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  // Renames the entry (EditRole on the name) in the folder, never over another
  // entry; false when it cannot (errno set). The row follows once the folder tells.
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;
  // Folders first, then names in the locale's order (numeric, case-insensitive);
  // size and date order read every row's details first (on the worker).
  void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;

signals:
  void FolderListed();                 // the whole folder has been read and is in the rows
  void ListingFailed(QString Reason);  // the folder cannot be read (reason as strerror gives it)
  void TypeWordMet(QString Word);      // the Type column shows Word for the first time

private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl_;
};

}  // namespace vcl::backend
