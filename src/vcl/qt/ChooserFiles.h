#pragma once

// What the chooser changes in the folder it shows (Delete, Rename, New Folder,
// a row dropped onto a folder's row) and the places dropped onto its side
// bar: each change made by the listing (TFolderModel) through the folder it
// opened, and refused, in a box that names the file and the reason, when the
// entry or the folder is no longer what the rows showed.

#include "FolderModel.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QAbstractItemView;
class QMimeData;
class QModelIndex;
class QWidget;

namespace vcl::backend {

// The box for a refused change: What ("Cannot delete 'a.asm':") and the reason.
void ShowRefusal(QWidget* Parent, const QString& What, const TFolderModel::TRefusal& Refusal, const QString& Folder);

// Deletes the rows after Qt's chooser's questions (write protection, then "Are
// you sure"), stopping at the first No; a folder only when it is empty.
void DeleteRows(QWidget* Parent, TFolderModel* Model, const QList<QModelIndex>& Rows);

// Makes "New Folder" (or "New Folder2", ...) in the folder shown; its name, or
// empty after saying why it could not.
QString MakeNewFolder(QWidget* Parent, TFolderModel* Model);

// Renames the row to Name; false after saying why it could not.
bool RenameRow(QWidget* Parent, TFolderModel* Model, const QModelIndex& Row, const QString& Name);

// Takes the rows of View dropped onto one of its folder rows (moved into that
// folder); other drops pass on to the view.
class TRowDrops : public QObject {
public:
  TRowDrops(QAbstractItemView* View, TFolderModel* Model);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  QModelIndex TargetOf(const QPoint& Position, const QMimeData* Mime) const;
  QAbstractItemView* View_;
  TFolderModel* Model_;
};

// The local folders a drag carries; empty unless every item is one.
QStringList DroppedFolders(const QMimeData* Mime);

}  // namespace vcl::backend
