#pragma once

#include <QCompleter>
#include <QString>

class QLineEdit;

namespace vcl::backend {

class TFolderModel;

// Completes the chooser's file-name field: a bare name from the shown folder's
// listing, and a typed path ("sub/ta", "/usr/sh", "~/") from a listing of the
// folder it names, read as the path is typed.
class TNameCompleter : public QCompleter {
public:
  // Shown is the chooser's own listing; Field the line edit it completes.
  TNameCompleter(TFolderModel* Shown, QLineEdit* Field);

  // Typed paths are completed with the shown listing's filters and hidden files.
  void SetNameFilters(const QStringList& Patterns);
  void SetShowHidden(bool Show);

  QString pathFromIndex(const QModelIndex& Index) const override;
  QStringList splitPath(const QString& Path) const override;

private:
  void TextEdited(const QString& Text);

  TFolderModel* Shown_;
  TFolderModel* Paths_;
  QString Prefix_;  // the typed text up to its last '/'
};

}  // namespace vcl::backend
