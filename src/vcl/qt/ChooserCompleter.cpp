#include "ChooserCompleter.h"

#include "ChooserPaths.h"
#include "FolderModel.h"

#include <QAbstractItemView>
#include <QLineEdit>

namespace vcl::backend {

TNameCompleter::TNameCompleter(TFolderModel* Shown, QLineEdit* Field)
    : QCompleter(Field), Shown_(Shown), Paths_(new TFolderModel(Field)) {
  // Neither listing is the completer's child: it deletes a child model when given another.
  setModel(Shown_);
  setCompletionColumn(TFolderModel::NameColumn);
  setCompletionRole(Qt::EditRole);
  // File names differ by case here, and the listing is in the locale's order, not the completer's.
  setCaseSensitivity(Qt::CaseSensitive);
  setModelSorting(QCompleter::UnsortedModel);
  // Before the field hands its text to the completer: the listing to complete from is chosen first.
  connect(Field, &QLineEdit::textEdited, this, &TNameCompleter::TextEdited);
  Field->setCompleter(this);
}

void TNameCompleter::SetNameFilters(const QStringList& Patterns) { Paths_->SetNameFilters(Patterns); }

void TNameCompleter::SetShowHidden(bool Show) { Paths_->SetShowHidden(Show); }

void TNameCompleter::TextEdited(const QString& Text) {
  const TPathParts Parts = SplitTypedPath(Text, Shown_->Folder());
  Prefix_ = Parts.Prefix;
  if (Parts.Dir.isEmpty() || Parts.Dir == Shown_->Folder()) {
    if (model() != Shown_) setModel(Shown_);
    return;
  }
  if (Paths_->Folder() != Parts.Dir) Paths_->SetFolder(Parts.Dir);
  if (model() != Paths_) setModel(Paths_);
}

QString TNameCompleter::pathFromIndex(const QModelIndex& Index) const {
  return Prefix_ + Index.data(Qt::EditRole).toString();
}

QStringList TNameCompleter::splitPath(const QString& Path) const {
  return {SplitTypedPath(Path, Shown_->Folder()).Rest};
}

}  // namespace vcl::backend
