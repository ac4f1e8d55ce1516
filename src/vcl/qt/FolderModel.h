#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QMimeData;

namespace vcl::backend {

// One folder's entries for the chooser, flat (one row per entry, no tree).
// The folder is read on a worker thread, in batches merged into the sorted
// rows as they arrive; a row's size and date are read only once a view asks
// for them (or with the row, see SetDetailsWithRows), also off the GUI
// thread, and arrive through dataChanged. Nothing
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
  // Every row's size and date read as it is listed (on the worker), not only
  // once a view asks: for screen readers, which read every row once and are
  // not told when a row's text changes. Rows already listed ask for theirs.
  // Folders of more than 10,000 entries get their details as views ask.
  void SetDetailsWithRows(bool With);
  // The entry's absolute path; empty for an invalid index.
  QString FilePath(const QModelIndex& Index) const;
  bool IsFolder(const QModelIndex& Index) const;
  // The exact name in the current folder, or an invalid index.
  QModelIndex IndexOfName(const QString& Name) const;
  // The whole folder has been read and is in the rows.
  bool Listed() const;

  // An entry as its row showed it: its name in the folder shown and the inode
  // the folder listed under that name.
  struct TShownEntry {
    QString Name;
    QByteArray Bytes;  // the name in the file system's encoding
    uint64_t Inode = 0;
    bool Folder = false;
    bool Valid() const { return !Name.isEmpty(); }
  };
  // Why a change to the folder shown was not made: the system's code, or what
  // changed under the rows.
  struct TRefusal {
    enum TKind { None, SystemError, EntryReplaced, FolderMoved, NotListed } Kind = None;
    int Code = 0;  // errno, for SystemError
    explicit operator bool() const { return Kind != None; }
  };
  // The row's entry; not Valid() for an invalid index.
  TShownEntry EntryOf(const QModelIndex& Index) const;
  // Each change is made through the folder this listing opened, and refused
  // (FolderMoved) once its path names another folder or none, and
  // (EntryReplaced) when the name no longer holds the entry its row showed.
  // The rows follow once the folder tells.
  // Removes the entry; a folder only when it is empty.
  TRefusal Remove(const TShownEntry& Entry);
  // Renames it, never over another entry (EEXIST).
  TRefusal Rename(const TShownEntry& Entry, const QString& Name);
  // Moves it into the folder Into (a row of this folder), never over an entry there.
  TRefusal MoveInto(const TShownEntry& Entry, const TShownEntry& Into);
  // Makes the folder Base, or Base2, Base3, ... where Base is taken; *Made: the name made (or tried).
  TRefusal MakeFolder(const QString& Base, QString* Made);
  // The entries a drag of this model's rows carries, as they were when it
  // began; empty for another folder's or another program's drag.
  QList<TShownEntry> EntriesOf(const QMimeData* Mime) const;

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  // A drag carries the rows' URLs (text/uri-list), for any program, and the
  // entries as shown, for a drop onto one of this folder's rows.
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& Indexes) const override;
  Qt::DropActions supportedDragActions() const override;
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
