#pragma once

// The chooser: a dialog that picks files, laid out and named as Qt's own file
// dialog is (its object names, labels, tooltips, shortcuts and translations,
// so that screen readers, tests and Qt's translations find the same
// controls), over a flat listing of one folder that is read on a worker
// thread (TFolderModel) instead of Qt's file-system model, which keeps a tree
// of every file it has seen and sorts it again as each batch arrives.

#include "FilePreview.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QDialogButtonBox;
class QItemSelectionModel;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QListWidgetItem;
class QModelIndex;
class QAbstractItemView;
class QPushButton;
class QToolButton;
class QTreeView;
class QAction;
class QAbstractItemModel;
class QKeyEvent;
class QShowEvent;
class QStandardItemModel;

namespace vcl::backend {

class TFolderModel;
class TNameCompleter;
class TPreviewPanel;
class TReaderWatch;

class TChooserDialog : public QDialog {
public:
  // Opens at Folder (the current folder when empty or not a folder).
  TChooserDialog(const QString& Title, const QString& Folder, QWidget* Parent = nullptr);
  ~TChooserDialog() override;

  // Each entry a description shown alone and its shell patterns ("*.asm").
  void SetNameFilters(const QStringList& Descriptions, const QList<QStringList>& Patterns);
  void SelectNameFilter(int Index);
  // A typed name must name an existing file (else Open stays disabled, and a
  // file gone meanwhile is refused with Qt's message).
  void SetFileMustExist(bool MustExist);
  // Added to a typed name that has no dot.
  void SetDefaultSuffix(const QString& Suffix);
  // Several files, selected in the list or typed as quoted names.
  void SetMultiSelect(bool Multi);
  // Name (or a path: its folder is shown) in the file-name field, selected.
  void SelectFile(const QString& Name);
  // A panel beside the list showing what Make gives for the file under the
  // cursor or named in the field (Make runs on a thread of the panel's).
  void SetPreview(std::function<TFilePreview(const std::string& FileName)> Make);
  // Shows Folder (absolute; empty: the computer, its root folder), keeping Back/Forward history.
  void ShowFolder(const QString& Folder);

  // The folder shown; empty when the computer is.
  QString Folder() const;
  QStringList NameFilters() const;
  int SelectedNameFilter() const;
  bool FileMustExist() const { return MustExist_; }
  QString DefaultSuffix() const { return Suffix_; }
  bool MultiSelect() const { return Multi_; }
  // The files the field names, absolute, with the default suffix.
  QStringList SelectedFiles() const;
  TFolderModel* Model() const { return Model_; }

  // Open: the typed files, or the folder typed or selected entered.
  void accept() override;

protected:
  void showEvent(QShowEvent* Event) override;

private:
  void BuildControls();
  void BuildToolButtons();
  void BuildViews();
  void BuildActions();
  void FitSize();
  void Connect();
  void GoTo(const QString& Folder, bool Record);
  void UseModel(QAbstractItemModel* Rows);
  QString Base() const;  // where typed names are taken
  void FolderChanged();
  void FillLookIn(bool Whole);
  void SelectPlace();
  void TakePlace(QListWidgetItem* Item);
  void UpdateOpen();
  void SelectTyped();
  void TakeSelection();
  QString TextOfSelection(QStringList* Paths) const;
  void Activate(const QModelIndex& Index);
  void RowsArrived();
  void UseFilter(int Index);
  void ShowDetail(bool Detail);
  void ShowContextMenu(QAbstractItemView* View, const QPoint& Position);
  void NewFolder();
  void RenameCurrent();
  void DeleteCurrent();
  bool ViewKey(QKeyEvent* Event);
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  QAbstractItemView* CurrentView() const;
  void SelectRow(const QModelIndex& Index);
  void PreviewCurrent(const QModelIndex& Index);
  void PreviewTyped();

  TFolderModel* Model_;
  QStandardItemModel* Drives_;
  QItemSelectionModel* Selection_;
  TNameCompleter* Completer_;
  QLabel* LookInLabel_;
  QComboBox* LookIn_;
  QToolButton* Back_;
  QToolButton* Forward_;
  QToolButton* ToParent_;
  QToolButton* NewFolder_;
  QToolButton* ListMode_;
  QToolButton* DetailMode_;
  QListWidget* SideBar_;
  QTreeView* Tree_;
  QListView* List_;
  QLabel* FileNameLabel_;
  QLineEdit* FileName_;
  QLabel* FileTypeLabel_;
  QComboBox* FileType_;
  QDialogButtonBox* Buttons_;
  TPreviewPanel* Preview_ = nullptr;
  QAction* Rename_;
  QAction* Delete_;
  QAction* ShowHidden_;
  QAction* NewFolderAction_;
  QList<QStringList> Patterns_;
  QString Start_;  // the folder to show first
  QStringList History_;
  qsizetype HistoryAt_ = -1;
  QString Suffix_;
  QString PendingSelect_;  // a name to select once the listing has it
  QString PendingEdit_;    // a folder just made, to rename once it is listed
  bool MustExist_ = false;
  bool Multi_ = false;
  bool AtComputer_ = false;
  bool ListShown_ = false;  // the list view has been shown (and has the rows) once
  bool SelectionWatched_ = false;
  std::unique_ptr<TReaderWatch> ReaderWatch_;
};

}  // namespace vcl::backend
