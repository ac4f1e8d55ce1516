/*
 * Turns the chooser's delete, rename, new folder and row drop into calls on TFolderModel, and
 * shows a warning box when the model refuses. Rows are first resolved to entries with EntryOf, so
 * that a change concerns the entry that was listed, not whatever has its index later. A returned
 * TRefusal tests true when the change failed, and Reason words it for ShowRefusal.
 */
#include "ChooserFiles.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#include <cstring>

namespace vcl::backend {

namespace {

// Qt's own words, so that Qt's translations (qtbase_*.qm) translate them.
QString Tr(const char* Text) { return QCoreApplication::translate("QFileDialog", Text); }
// Ours.
QString OwnTr(const char* Text) { return QCoreApplication::translate("TChooserDialog", Text); }

// Code is read only for kinds without a text of their own, as an errno value; strerror answers in
// the locale's encoding, hence fromLocal8Bit.
QString Reason(const TFolderModel::TRefusal& Refusal, const QString& Folder) {
  switch (Refusal.Kind) {
    case TFolderModel::TRefusal::EntryReplaced: return OwnTr("It was replaced by another file since it was listed.");
    case TFolderModel::TRefusal::FolderMoved:
      return OwnTr("The folder %1 was moved or removed since it was listed.").arg(QDir::toNativeSeparators(Folder));
    case TFolderModel::TRefusal::NotListed:
      return OwnTr("The folder %1 has not been read yet.").arg(QDir::toNativeSeparators(Folder));
    default: return QString::fromLocal8Bit(std::strerror(Refusal.Code));
  }
}

// No is the default button, so a stray Enter deletes nothing, and anything but Yes counts as No.
bool Ask(QWidget* Parent, const QString& Question) {
  return QMessageBox::warning(Parent, Tr("Delete"), Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

}  // namespace

void ShowRefusal(QWidget* Parent, const QString& What, const TFolderModel::TRefusal& Refusal, const QString& Folder) {
  QMessageBox::warning(Parent, Parent ? Parent->window()->windowTitle() : QString(),
                       What + QLatin1Char('\n') + Reason(Refusal, Folder));
}

void DeleteRows(QWidget* Parent, TFolderModel* Model, const QList<QModelIndex>& Rows) {
  // As the rows show them now: the questions' answers are about these entries.
  QList<TFolderModel::TShownEntry> Entries;
  // Each box below runs an event loop in which indexes can go stale, so all rows are resolved
  // before the first question.
  for (const QModelIndex& Row : Rows)
    if (const auto Entry = Model->EntryOf(Row); Entry.Valid()) Entries << Entry;
  const QString Folder = Model->Folder();
  const bool FolderWritable = QFileInfo(Folder).isWritable();
  for (const auto& Entry : Entries) {
    // A file without write bits is write protected as rm sees it, whoever runs us.
    const QFileInfo Info(QDir(Folder).filePath(Entry.Name));
    // Deleting needs write access to the folder, so without it each entry gets the extra question.
    // Otherwise only an existing file that is neither link nor folder can count: mode 0444 is
    // protected, 0464 is not, since one write bit of any class is enough.
    const bool Protected =
        !FolderWritable || (!Info.isSymLink() && !Info.isDir() && Info.exists() &&
                            !(Info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)));
    if (Protected && !Ask(Parent, Tr("'%1' is write protected.\nDo you want to delete it anyway?").arg(Entry.Name)))
      return;
    // A No ends the whole batch, while a refusal only shows its box and the loop goes on: Yes,
    // then No, leaves the second entry and those after it.
    if (!Ask(Parent, Tr("Are you sure you want to delete '%1'?").arg(Entry.Name))) return;
    // The listing drops the row once the folder tells.
    if (const auto Refusal = Model->Remove(Entry))
      ShowRefusal(Parent, OwnTr("Cannot delete '%1':").arg(Entry.Name), Refusal, Folder);
  }
}

QString MakeNewFolder(QWidget* Parent, TFolderModel* Model) {
  QString Made;
  if (const auto Refusal = Model->MakeFolder(Tr("New Folder"), &Made)) {
    ShowRefusal(Parent, OwnTr("Cannot create folder '%1':").arg(Made), Refusal, Model->Folder());
    return {};
  }
  return Made;
}

bool RenameRow(QWidget* Parent, TFolderModel* Model, const QModelIndex& Row, const QString& Name) {
  const auto Entry = Model->EntryOf(Row);
  // A row without a valid entry fails silently, with no box.
  if (!Entry.Valid()) return false;
  const auto Refusal = Model->Rename(Entry, Name);
  // The two-argument arg() replaces both places in one pass, so a file name that itself contains
  // "%2" stays intact.
  if (Refusal)
    ShowRefusal(Parent, OwnTr("Cannot rename '%1' to '%2':").arg(Entry.Name, Name), Refusal, Model->Folder());
  return !Refusal;
}

TRowDrops::TRowDrops(QAbstractItemView* View, TFolderModel* Model) : QObject(View), View_(View), Model_(Model) {
  View->setDragEnabled(true);
  View->setAcceptDrops(true);
  View->setDragDropMode(QAbstractItemView::DragDrop);
  // What another program does with a file dragged to it, unless its user asks for more.
  View->setDefaultDropAction(Qt::CopyAction);
  // A scroll area's drag and drop events arrive at its viewport, so a filter on the view itself
  // would miss them.
  View->viewport()->installEventFilter(this);
}

// A folder's row of this listing, not among the rows dragged; invalid otherwise.
QModelIndex TRowDrops::TargetOf(const QPoint& Position, const QMimeData* Mime) const {
  const QModelIndex Row = View_->indexAt(Position);
  // An index of some other model would mean nothing to Model_, so the view must be showing this
  // one.
  if (View_->model() != Model_ || !Row.isValid() || !Model_->IsFolder(Row)) return {};
  const auto Target = Model_->EntryOf(Row);
  const auto Dragged = Model_->EntriesOf(Mime);
  if (Dragged.isEmpty()) return {};
  // A folder cannot go into itself: dragging "a" and "sub" onto "sub" makes the whole drop
  // invalid, not just the part for "sub".
  for (const auto& Entry : Dragged)
    if (Entry.Name == Target.Name) return {};
  return Row.siblingAtColumn(TFolderModel::NameColumn);
}

// Enter, move and drop end here whether taken or not, so the view's own handling never sees them;
// other events pass on.
bool TRowDrops::eventFilter(QObject*, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* Move = static_cast<QDragMoveEvent*>(Event);
      // Entered with any of our rows; then taken only over a folder's row.
      const bool Ours = !Model_->EntriesOf(Move->mimeData()).isEmpty();
      if (Ours &&
          (Event->type() == QEvent::DragEnter || TargetOf(Move->position().toPoint(), Move->mimeData()).isValid())) {
        // The proposed action may be a copy, the default set in the constructor, so the move is
        // named explicitly before accepting.
        Move->setDropAction(Qt::MoveAction);
        Move->accept();
      } else {
        Move->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* Drop = static_cast<QDropEvent*>(Event);
      const QModelIndex Row = TargetOf(Drop->position().toPoint(), Drop->mimeData());
      if (!Row.isValid()) {
        Drop->ignore();
        return true;
      }
      Drop->setDropAction(Qt::MoveAction);
      Drop->accept();
      // Resolved once before the loop, because a refusal's box lets events run between two moves.
      // One refused entry does not stop the rest.
      const auto Target = Model_->EntryOf(Row);
      for (const auto& Entry : Model_->EntriesOf(Drop->mimeData()))
        if (const auto Refusal = Model_->MoveInto(Entry, Target))
          ShowRefusal(View_, OwnTr("Cannot move '%1' into '%2':").arg(Entry.Name, Target.Name), Refusal,
                      Model_->Folder());
      return true;
    }
    default: return false;
  }
}

// All or nothing: two folders and one plain file give an empty list. A link to a folder counts as
// a folder and keeps the link's own path.
QStringList DroppedFolders(const QMimeData* Mime) {
  QStringList Folders;
  if (!Mime || !Mime->hasUrls()) return {};
  for (const QUrl& Url : Mime->urls()) {
    if (!Url.isLocalFile()) return {};
    const QFileInfo Info(Url.toLocalFile());
    if (!Info.isDir()) return {};
    Folders << QDir::cleanPath(Info.absoluteFilePath());
  }
  return Folders;
}

}  // namespace vcl::backend
