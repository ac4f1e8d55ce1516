#include "ChooserDialog.h"

#include "ChooserCompleter.h"
#include "ChooserFiles.h"
#include "ChooserPaths.h"
#include "FileTypeWords.h"
#include "PreviewPanel.h"
#include "FolderModel.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <fnmatch.h>
#include <functional>
#include <iterator>

namespace vcl::backend {

namespace {

// Qt's own words, so that Qt's translations (qtbase_*.qm) translate them.
QString Tr(const char* Text) { return QCoreApplication::translate("QFileDialog", Text); }
QString ModelTr(const char* Text) { return QCoreApplication::translate("QFileSystemModel", Text); }

constexpr int PathRole = TFolderModel::PathRole;
constexpr int IsFolderRole = TFolderModel::IsFolderRole;

bool IsFolderRow(const QModelIndex& Index) { return Index.data(IsFolderRole).toBool(); }
QString PathOf(const QModelIndex& Index) { return Index.siblingAtColumn(0).data(PathRole).toString(); }

// Renames the file whose name was edited in place through the listing (which
// never renames over another file): a name with a '/' refused with Qt's
// message, any other refusal with its reason; the listing then follows the folder.
class TRenameDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override {
    // The box takes the focus from the editor, which would commit the name a second time.
    if (Committing_) return;
    const QScopedValueRollback Guard(Committing_, true);
    const QString Name = static_cast<QLineEdit*>(Editor)->text();
    if (Name.contains(QLatin1Char('/'))) {
      QMessageBox::information(nullptr, ModelTr("Invalid filename"),
                               ModelTr("<b>The name \"%1\" cannot be used.</b><p>Try using another name, with fewer "
                                       "characters or no punctuation marks.")
                                   .arg(Name),
                               QMessageBox::Ok);
      return;
    }
    if (auto* Files = qobject_cast<TFolderModel*>(Model))
      RenameRow(Editor->window(), Files, Index.siblingAtColumn(0), Name);
  }

private:
  mutable bool Committing_ = false;
};

// "Look in:" holds the folder shown, and the folders above it only while its
// list is open, as in Qt's chooser (so that it reads as one folder, not as a list).
class TLookInCombo : public QComboBox {
public:
  using QComboBox::QComboBox;
  std::function<void(bool Whole)> Fill;

  void showPopup() override {
    if (Fill) Fill(true);
    QComboBox::showPopup();
  }
  void hidePopup() override {
    QComboBox::hidePopup();
    // After the entry taken, if any, has been acted on.
    if (Fill) QTimer::singleShot(0, this, [this] { Fill(false); });
  }
};

// Taking the focus chooses no place, as in Qt's side bar: the first Down then
// goes to the first place (an item view would make the first place current).
class TSideBar : public QListWidget {
public:
  using QListWidget::QListWidget;

  // A folder dropped here is a place for as long as the chooser is open (no settings are kept).
  void AddPlaces(const QStringList& Folders) {
    for (const QString& Folder : Folders) {
      bool Known = false;
      for (int Row = 0; Row < count(); ++Row) Known = Known || item(Row)->data(PathRole).toString() == Folder;
      if (Known) continue;
      const QString Name = QFileInfo(Folder).fileName();
      auto* Place =
          new QListWidgetItem(style()->standardIcon(QStyle::SP_DirIcon), Name.isEmpty() ? Folder : Name, this);
      Place->setData(PathRole, Folder);
      Place->setToolTip(Folder);
    }
  }

protected:
  void focusInEvent(QFocusEvent* Event) override {
    QAbstractScrollArea::focusInEvent(Event);
    viewport()->update();
  }
  void dragEnterEvent(QDragEnterEvent* Event) override { TakeOnlyFolders(Event); }
  void dragMoveEvent(QDragMoveEvent* Event) override { TakeOnlyFolders(Event); }
  void dropEvent(QDropEvent* Event) override {
    const QStringList Folders = DroppedFolders(Event->mimeData());
    if (Folders.isEmpty()) return Event->ignore();
    AddPlaces(Folders);
    Event->setDropAction(Qt::LinkAction);
    Event->accept();
  }

private:
  static void TakeOnlyFolders(QDragMoveEvent* Event) {
    if (DroppedFolders(Event->mimeData()).isEmpty()) return Event->ignore();
    Event->setDropAction(Qt::LinkAction);
    Event->accept();
  }
};

// What Qt's chooser lists for "Computer" here: the one root folder.
QStandardItemModel* MakeDrives(QObject* Parent, QStyle* Style) {
  auto* Drives = new QStandardItemModel(0, TFolderModel::ColumnCount, Parent);
  QList<QStandardItem*> Row;
  for (int Column = 0; Column < TFolderModel::ColumnCount; ++Column) {
    auto* Cell = new QStandardItem;
    Cell->setData(QDir::rootPath(), PathRole);
    Cell->setData(true, IsFolderRole);
    Cell->setEditable(false);
    Row << Cell;
  }
  Row[TFolderModel::NameColumn]->setText(QDir::rootPath());
  Row[TFolderModel::NameColumn]->setIcon(Style->standardIcon(QStyle::SP_DriveHDIcon));
  Row[TFolderModel::TypeColumn]->setText(listing::DriveWord());
  Drives->appendRow(Row);
  return Drives;
}

QToolButton* MakeToolButton(QWidget* Parent, const char* Name, QStyle::StandardPixmap Icon, const char* Tip,
                            const char* Description, const QKeySequence& Key = {}) {
  auto* Button = new QToolButton(Parent);
  Button->setObjectName(QLatin1String(Name));
  Button->setIcon(Parent->style()->standardIcon(Icon, nullptr, Parent));
  Button->setAutoRaise(true);
  Button->setToolTip(Tr(Tip));
  Button->setAccessibleName(Tr(Tip));
  Button->setAccessibleDescription(Tr(Description));
  if (!Key.isEmpty()) Button->setShortcut(Key);
  return Button;
}

QLabel* MakeLabel(QWidget* Parent, const char* Name, const char* Text, QWidget* Buddy) {
  auto* Label = new QLabel(Tr(Text), Parent);
  Label->setObjectName(QLatin1String(Name));
  Label->setBuddy(Buddy);
  return Label;
}

// Qt's first size cuts the columns short ("118…tes"): widen them to what an
// ordinary size, type and date take in the user's language.
void FitColumns(QTreeView* View) {
  QHeaderView* Header = View->header();
  const QFontMetrics Metrics(View->font());
  const QLocale Locale;
  Header->resizeSection(TFolderModel::NameColumn,
                        Metrics.horizontalAdvance(QStringLiteral("wwwwwwwwwwwwwwwwwwwwwwwwww")));
  // The view's text margins, and a space either side so that figures do not touch.
  const int Padding = 2 * View->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, View) +
                      2 * Metrics.horizontalAdvance(QLatin1Char(' ')) + 4;
  const auto Widest = [&Metrics](const QStringList& Texts) {
    int Width = 0;
    for (const QString& Text : Texts) Width = std::max(Width, Metrics.horizontalAdvance(Text));
    return Width;
  };
  const QStringList Sizes = {Locale.formattedDataSize(1023), Locale.formattedDataSize(1024 * 1024 - 1),
                             Locale.formattedDataSize(qint64(1000) * 1024 * 1024 - 1)};
  const QStringList Types = {listing::FolderWord(), listing::DriveWord()};
  const QStringList Dates = {Locale.toString(QDateTime(QDate(2028, 12, 28), QTime(20, 58, 58)), QLocale::ShortFormat),
                             Locale.toString(QDateTime(QDate(2028, 9, 28), QTime(10, 58, 58)), QLocale::ShortFormat)};
  const int Wanted[] = {Widest(Sizes), Widest(Types), Widest(Dates)};
  for (int Column = TFolderModel::SizeColumn; Column <= TFolderModel::DateColumn; ++Column)
    Header->resizeSection(Column, std::max(Wanted[Column - 1] + Padding, Header->sectionSizeHint(Column)));
}

// Whether the list would show a file so named: Qt's chooser offers only such
// files. Matched as the listing matches its names.
bool ShownByList(const QString& Name, const QStringList& Patterns, bool ShowHidden) {
  if (Name.startsWith(QLatin1Char('.')) && !ShowHidden) return false;
  if (Patterns.isEmpty()) return true;
  const QByteArray Encoded = QFile::encodeName(Name);
  return std::any_of(Patterns.begin(), Patterns.end(), [&](const QString& Pattern) {
    return fnmatch(QFile::encodeName(Pattern).constData(), Encoded.constData(), 0) == 0;
  });
}

// Size, no larger than the room the screen leaves for windows (at any scale)
// with the window's frame, once the window system tells of one, so that Open
// and Cancel are never placed off it.
QSize WithinScreen(const QWidget* Window, const QSize& Size) {
  const QScreen* Screen = Window->screen();
  if (!Screen) return Size;
  const QMargins Frame = Window->windowHandle() ? Window->windowHandle()->frameMargins() : QMargins();
  return Size.boundedTo(Screen->availableGeometry().size() -
                        QSize(Frame.left() + Frame.right(), Frame.top() + Frame.bottom()));
}

// Moves the window, frame and all, into the screen's room where it juts out.
void KeepOnScreen(QWidget* Window) {
  const QScreen* Screen = Window->screen();
  if (!Screen) return;
  const QRect Room = Screen->availableGeometry(), Frame = Window->frameGeometry();
  const int X = std::max(Room.left(), std::min(Frame.left(), Room.right() + 1 - Frame.width()));
  const int Y = std::max(Room.top(), std::min(Frame.top(), Room.bottom() + 1 - Frame.height()));
  if (X != Frame.left() || Y != Frame.top()) Window->move(Window->pos() + QPoint(X - Frame.left(), Y - Frame.top()));
}

// The side bar's width that shows every place's name whole.
int PlacesWidth(QListWidget* SideBar) {
  // The widest place as the view lays it out (icon, spacing, text), and room either side.
  return SideBar->sizeHintForColumn(0) + 2 * SideBar->frameWidth() +
         2 * QFontMetrics(SideBar->font()).averageCharWidth();
}

}  // namespace

// A screen reader reads every row, shown or not, and reads it once: each row's
// size and date come with it while one runs (or from when one starts).
class TReaderWatch : public QAccessible::ActivationObserver {
public:
  explicit TReaderWatch(TFolderModel* Model) : Model_(Model) {
    Model_->SetDetailsWithRows(QAccessible::isActive());
    QAccessible::installActivationObserver(this);
  }
  ~TReaderWatch() override { QAccessible::removeActivationObserver(this); }
  void accessibilityActiveChanged(bool Active) override {
    if (Active) Model_->SetDetailsWithRows(true);
  }

private:
  TFolderModel* Model_;
};

TChooserDialog::TChooserDialog(const QString& Title, const QString& Folder, QWidget* Parent)
    : QDialog(Parent), Model_(new TFolderModel(this)), Drives_(MakeDrives(this, style())) {
  ReaderWatch_ = std::make_unique<TReaderWatch>(Model_);
  setWindowTitle(Title);
  setSizeGripEnabled(true);
  BuildControls();
  BuildActions();
  Connect();
  const QFileInfo Start(Folder);
  Start_ = !Folder.isEmpty() && Start.isDir() ? Start.absoluteFilePath() : QDir::currentPath();
  FileName_->setFocus();
  FitSize();
}

TChooserDialog::~TChooserDialog() = default;

// The folder is listed once, with the filter and the file that the caller set,
// and only as the chooser is shown, so that it shows at once.
void TChooserDialog::showEvent(QShowEvent* Event) {
  if (History_.isEmpty()) {
    resize(WithinScreen(this, size()));
    KeepOnScreen(this);
    GoTo(Start_, true);
  }
  QDialog::showEvent(Event);
}

void TChooserDialog::BuildControls() {
  auto* LookIn = new TLookInCombo(this);
  LookIn->Fill = [this](bool Whole) { FillLookIn(Whole); };
  LookIn_ = LookIn;
  LookIn_->setObjectName(QStringLiteral("lookInCombo"));
  QSizePolicy Stretch(QSizePolicy::Ignored, QSizePolicy::Fixed);
  Stretch.setHorizontalStretch(1);
  LookIn_->setSizePolicy(Stretch);
  LookIn_->setMinimumWidth(50);
  LookInLabel_ = MakeLabel(this, "lookInLabel", "Look in:", LookIn_);
  FileName_ = new QLineEdit(this);
  FileName_->setObjectName(QStringLiteral("fileNameEdit"));
  FileNameLabel_ = MakeLabel(this, "fileNameLabel", "File &name:", FileName_);
  FileType_ = new QComboBox(this);
  FileType_->setObjectName(QStringLiteral("fileTypeCombo"));
  FileTypeLabel_ = MakeLabel(this, "fileTypeLabel", "Files of type:", FileType_);
  Buttons_ = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, Qt::Vertical, this);
  Buttons_->setObjectName(QStringLiteral("buttonBox"));
  Buttons_->button(QDialogButtonBox::Open)->setText(Tr("&Open"));
  Buttons_->button(QDialogButtonBox::Open)->setDefault(true);
  BuildToolButtons();
  BuildViews();
  Completer_ = new TNameCompleter(Model_, FileName_);
  FileName_->installEventFilter(this);

  auto* Tools = new QHBoxLayout;
  Tools->addWidget(LookIn_);
  for (QWidget* Button : {Back_, Forward_, ToParent_, NewFolder_, ListMode_, DetailMode_}) Tools->addWidget(Button);
  auto* Grid = new QGridLayout(this);
  Grid->addWidget(LookInLabel_, 0, 0);
  Grid->addLayout(Tools, 0, 1, 1, 2);
  Grid->addWidget(SideBar_->parentWidget(), 1, 0, 1, 3);
  Grid->addWidget(FileNameLabel_, 2, 0);
  Grid->addWidget(FileName_, 2, 1);
  Grid->addWidget(Buttons_, 2, 2, 2, 1);
  Grid->addWidget(FileTypeLabel_, 3, 0);
  Grid->addWidget(FileType_, 3, 1);

  QWidget* Order[] = {LookIn_,  Back_, Forward_, ToParent_, NewFolder_, ListMode_, DetailMode_,
                      SideBar_, Tree_, List_,    FileName_, Buttons_,   FileType_};
  for (std::size_t I = 0; I + 1 < std::size(Order); ++I) setTabOrder(Order[I], Order[I + 1]);
}

void TChooserDialog::BuildToolButtons() {
  Back_ =
      MakeToolButton(this, "backButton", QStyle::SP_ArrowBack, "Back", "Go back", QKeySequence(Qt::ALT | Qt::Key_Left));
  Forward_ = MakeToolButton(this, "forwardButton", QStyle::SP_ArrowForward, "Forward", "Go forward",
                            QKeySequence(Qt::ALT | Qt::Key_Right));
  ToParent_ = MakeToolButton(this, "toParentButton", QStyle::SP_FileDialogToParent, "Parent Directory",
                             "Go to the parent directory", QKeySequence(Qt::ALT | Qt::Key_Up));
  NewFolder_ = MakeToolButton(this, "newFolderButton", QStyle::SP_FileDialogNewFolder, "Create New Folder",
                              "Create a New Folder");
  ListMode_ =
      MakeToolButton(this, "listModeButton", QStyle::SP_FileDialogListView, "List View", "Change to list view mode");
  DetailMode_ = MakeToolButton(this, "detailModeButton", QStyle::SP_FileDialogDetailedView, "Detail View",
                               "Change to detail view mode");
  // Square, as high as the file-name field.
  const int Side = FileName_->sizeHint().height();
  for (QToolButton* Button : {Back_, Forward_, ToParent_, NewFolder_, ListMode_, DetailMode_})
    Button->setFixedSize(Side, Side);
  Back_->setEnabled(false);
  Forward_->setEnabled(false);
}

void TChooserDialog::BuildViews() {
  auto* Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setObjectName(QStringLiteral("splitter"));
  Splitter->setChildrenCollapsible(false);
  SideBar_ = new TSideBar(Splitter);
  SideBar_->setObjectName(QStringLiteral("sidebar"));
  SideBar_->setAccessibleName(Tr("Sidebar"));
  SideBar_->setAccessibleDescription(Tr("List of places and bookmarks"));
  SideBar_->setUniformItemSizes(true);
  SideBar_->setTextElideMode(Qt::ElideRight);
  SideBar_->setAcceptDrops(true);
  auto* Computer = new QListWidgetItem(style()->standardIcon(QStyle::SP_ComputerIcon), ModelTr("Computer"), SideBar_);
  Computer->setData(PathRole, QString());
  const QString Home = QDir::homePath();
  auto* HomeItem = new QListWidgetItem(style()->standardIcon(QStyle::SP_DirIcon), QFileInfo(Home).fileName(), SideBar_);
  HomeItem->setData(PathRole, Home);
  HomeItem->setToolTip(Home);

  auto* Pages = new QStackedWidget(Splitter);
  Pages->setObjectName(QStringLiteral("stackedWidget"));
  List_ = new QListView(Pages);
  List_->setObjectName(QStringLiteral("listView"));
  List_->setAccessibleName(Tr("Files"));
  List_->setWrapping(true);
  List_->setResizeMode(QListView::Adjust);
  List_->setTextElideMode(Qt::ElideMiddle);
  // Small icons, as in the detail view.
  const int Small = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, List_);
  List_->setIconSize(QSize(Small, Small));
  Tree_ = new QTreeView(Pages);
  Tree_->setObjectName(QStringLiteral("treeView"));
  Tree_->setAccessibleName(Tr("Files"));
  Tree_->setRootIsDecorated(false);
  Tree_->setItemsExpandable(false);
  Tree_->setUniformRowHeights(true);
  Tree_->setTextElideMode(Qt::ElideMiddle);
  Tree_->setModel(Model_);
  Selection_ = Tree_->selectionModel();
  Tree_->setItemDelegate(new TRenameDelegate(Tree_));
  List_->setItemDelegate(new TRenameDelegate(List_));
  Tree_->header()->setSortIndicator(TFolderModel::NameColumn, Qt::AscendingOrder);
  Tree_->setSortingEnabled(true);
  Tree_->header()->setStretchLastSection(true);
  FitColumns(Tree_);
  for (QAbstractItemView* View : {static_cast<QAbstractItemView*>(List_), static_cast<QAbstractItemView*>(Tree_)}) {
    View->setSelectionBehavior(QAbstractItemView::SelectRows);
    View->setEditTriggers(QAbstractItemView::EditKeyPressed);
    View->setContextMenuPolicy(Qt::CustomContextMenu);
    View->installEventFilter(this);
    new TRowDrops(View, Model_);
  }
  Pages->addWidget(List_);
  Pages->addWidget(Tree_);
  Pages->setCurrentWidget(Tree_);
  ListMode_->setDown(false);
  DetailMode_->setDown(true);
  Splitter->setStretchFactor(1, 1);
}

// First size: the places named whole, every column shown, and some fifteen rows.
void TChooserDialog::FitSize() {
  const int SideWidth = PlacesWidth(SideBar_);
  // The splitter shares out its first width by itself: the places' names stay whole.
  SideBar_->setMinimumWidth(SideWidth);
  int Columns = 2 * Tree_->frameWidth() + Tree_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Tree_);
  for (int Column = 0; Column < TFolderModel::ColumnCount; ++Column) Columns += Tree_->header()->sectionSize(Column);
  auto* Splitter = static_cast<QSplitter*>(SideBar_->parentWidget());
  const QSize Hint = sizeHint();
  const int Rows = 15 * (Tree_->fontMetrics().height() + 4) + Tree_->header()->sizeHint().height();
  resize(WithinScreen(
      this, QSize(std::max(Hint.width(),
                           Hint.width() - Splitter->sizeHint().width() + SideWidth + Splitter->handleWidth() + Columns),
                  std::max(Hint.height(), Hint.height() - Splitter->sizeHint().height() + Rows))));
  Splitter->setSizes({SideWidth, Columns});
}

void TChooserDialog::BuildActions() {
  Rename_ = new QAction(Tr("&Rename"), this);
  Rename_->setObjectName(QStringLiteral("qt_rename_action"));
  Delete_ = new QAction(Tr("&Delete"), this);
  Delete_->setObjectName(QStringLiteral("qt_delete_action"));
  ShowHidden_ = new QAction(Tr("Show &hidden files"), this);
  ShowHidden_->setObjectName(QStringLiteral("qt_show_hidden_action"));
  ShowHidden_->setCheckable(true);
  NewFolderAction_ = new QAction(Tr("&New Folder"), this);
  NewFolderAction_->setObjectName(QStringLiteral("qt_new_folder_action"));
  auto* GoHome = new QAction(this);
  GoHome->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
  connect(GoHome, &QAction::triggered, this, [this] { GoTo(QDir::homePath(), true); });
  addAction(GoHome);
  auto* GoUp = new QAction(this);
  GoUp->setObjectName(QStringLiteral("qt_goto_parent_action"));
  GoUp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
  connect(GoUp, &QAction::triggered, ToParent_, &QToolButton::click);
  addAction(GoUp);
  // The columns shown, chosen from the header's menu.
  QHeaderView* Header = Tree_->header();
  Header->setContextMenuPolicy(Qt::ActionsContextMenu);
  for (int Column = TFolderModel::SizeColumn; Column < TFolderModel::ColumnCount; ++Column) {
    auto* Show = new QAction(Model_->headerData(Column, Qt::Horizontal).toString(), Header);
    Show->setCheckable(true);
    Show->setChecked(true);
    connect(Show, &QAction::toggled, Header, [Header, Column](bool On) { Header->setSectionHidden(Column, !On); });
    Header->addAction(Show);
  }
  for (QAbstractItemView* View : {static_cast<QAbstractItemView*>(List_), static_cast<QAbstractItemView*>(Tree_)}) {
    auto* Remove = new QShortcut(QKeySequence::Delete, View, nullptr, nullptr, Qt::WidgetShortcut);
    connect(Remove, &QShortcut::activated, this, &TChooserDialog::DeleteCurrent);
  }
}

void TChooserDialog::Connect() {
  connect(Buttons_, &QDialogButtonBox::accepted, this, &TChooserDialog::accept);
  connect(Buttons_, &QDialogButtonBox::rejected, this, &TChooserDialog::reject);
  connect(Back_, &QToolButton::clicked, this, [this] {
    if (HistoryAt_ > 0) GoTo(History_[--HistoryAt_], false);
  });
  connect(Forward_, &QToolButton::clicked, this, [this] {
    if (HistoryAt_ + 1 < History_.size()) GoTo(History_[++HistoryAt_], false);
  });
  connect(ToParent_, &QToolButton::clicked, this, [this] {
    if (AtComputer_) return;
    // Above the root stands the computer.
    const QStringList Chain = FolderAndAncestors(Folder());
    GoTo(Chain.size() > 1 ? Chain[1] : QString(), true);
  });
  connect(NewFolder_, &QToolButton::clicked, this, &TChooserDialog::NewFolder);
  connect(ListMode_, &QToolButton::clicked, this, [this] { ShowDetail(false); });
  connect(DetailMode_, &QToolButton::clicked, this, [this] { ShowDetail(true); });
  connect(LookIn_, &QComboBox::activated, this, [this](int Index) {
    const QString Path = LookIn_->itemData(Index, PathRole).toString();
    if (Path != Folder()) GoTo(Path, true);
  });
  connect(SideBar_, &QListWidget::itemClicked, this, &TChooserDialog::TakePlace);
  connect(SideBar_, &QListWidget::itemActivated, this, &TChooserDialog::TakePlace);
  SideBar_->installEventFilter(this);
  connect(FileType_, &QComboBox::currentIndexChanged, this, &TChooserDialog::UseFilter);
  connect(FileName_, &QLineEdit::textChanged, this, &TChooserDialog::UpdateOpen);
  connect(FileName_, &QLineEdit::textChanged, this, &TChooserDialog::PreviewTyped);
  connect(FileName_, &QLineEdit::textEdited, this, &TChooserDialog::SelectTyped);
  // While completions are offered, they get the keys and hand Return to the
  // field itself (past its event filters): the field then says so, with the
  // completion picked with the arrow keys, if any, already in it. One Return
  // opens what was typed, whichever listing the completions come from.
  connect(FileName_, &QLineEdit::returnPressed, this, &TChooserDialog::accept);
  for (QAbstractItemView* View : {static_cast<QAbstractItemView*>(List_), static_cast<QAbstractItemView*>(Tree_)}) {
    connect(View, &QAbstractItemView::activated, this, &TChooserDialog::Activate);
    connect(View, &QWidget::customContextMenuRequested, this,
            [this, View](const QPoint& Position) { ShowContextMenu(View, Position); });
  }
  connect(Model_, &QAbstractItemModel::rowsInserted, this, &TChooserDialog::RowsArrived);
  // A file's type arrives after the first frame, in the user's language: its
  // column grows to show the longest whole (it never shrinks under the user).
  connect(Model_, &TFolderModel::TypeWordMet, this, [this](const QString& Word) {
    QHeaderView* Header = Tree_->header();
    const QFontMetrics Metrics(Tree_->font());
    // The item's text margins, as the style draws them, and a space either side.
    const int Wanted = Metrics.horizontalAdvance(Word) + 2 * Metrics.horizontalAdvance(QLatin1Char(' ')) +
                       2 * (Tree_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Tree_) + 1);
    if (Wanted > Header->sectionSize(TFolderModel::TypeColumn)) Header->resizeSection(TFolderModel::TypeColumn, Wanted);
  });
  connect(Model_, &TFolderModel::FolderListed, this, [this] {
    RowsArrived();
    PendingSelect_.clear();
  });
  connect(Rename_, &QAction::triggered, this, &TChooserDialog::RenameCurrent);
  connect(Delete_, &QAction::triggered, this, &TChooserDialog::DeleteCurrent);
  connect(NewFolderAction_, &QAction::triggered, this, &TChooserDialog::NewFolder);
  connect(ShowHidden_, &QAction::toggled, this, [this](bool Show) {
    Model_->SetShowHidden(Show);
    Completer_->SetShowHidden(Show);
  });
}

void TChooserDialog::SetNameFilters(const QStringList& Descriptions, const QList<QStringList>& Patterns) {
  Patterns_ = Patterns;
  const QSignalBlocker Quiet(FileType_);
  FileType_->clear();
  FileType_->addItems(Descriptions);
  UseFilter(FileType_->currentIndex());
}

void TChooserDialog::SelectNameFilter(int Index) {
  if (Index >= 0 && Index < FileType_->count()) FileType_->setCurrentIndex(Index);
}

void TChooserDialog::UseFilter(int Index) {
  const QStringList Patterns = Patterns_.value(Index);
  Model_->SetNameFilters(Patterns);
  Completer_->SetNameFilters(Patterns);
}

void TChooserDialog::SetFileMustExist(bool MustExist) {
  MustExist_ = MustExist;
  UpdateOpen();
}

void TChooserDialog::SetDefaultSuffix(const QString& Suffix) {
  Suffix_ = Suffix.startsWith(QLatin1Char('.')) ? Suffix.mid(1) : Suffix;
  UpdateOpen();
}

void TChooserDialog::SetMultiSelect(bool Multi) {
  Multi_ = Multi;
  const auto Mode = Multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
  Tree_->setSelectionMode(Mode);
  List_->setSelectionMode(Mode);
}

void TChooserDialog::SelectFile(const QString& Name) {
  QString Text = Name;
  const QFileInfo Info(Name);
  if (Info.isAbsolute()) {
    if (QDir::cleanPath(Info.absolutePath()) != Folder()) GoTo(Info.absolutePath(), true);
    Text = Info.fileName();
  }
  FileName_->setText(Text);
  FileName_->selectAll();
  PendingSelect_ = Text;
  RowsArrived();
}

void TChooserDialog::ShowFolder(const QString& Folder) { GoTo(Folder, true); }

QString TChooserDialog::Folder() const {
  if (History_.isEmpty()) return Start_;
  return AtComputer_ ? QString() : Model_->Folder();
}

QString TChooserDialog::Base() const { return AtComputer_ ? QDir::rootPath() : Folder(); }

QStringList TChooserDialog::NameFilters() const {
  QStringList Descriptions;
  for (int I = 0; I < FileType_->count(); ++I) Descriptions << FileType_->itemText(I);
  return Descriptions;
}

int TChooserDialog::SelectedNameFilter() const { return FileType_->currentIndex(); }

QStringList TChooserDialog::SelectedFiles() const {
  // The rows chosen in the list are those files: their names, quoted in the
  // field, cannot be read back where a name holds a quote itself.
  const QString Text = FileName_->text();
  QStringList Paths;
  if (Text.contains(QLatin1Char('"')) && Text == TextOfSelection(&Paths)) {
    for (QString& Path : Paths) Path = WithDefaultSuffix(Path, Suffix_);
    return Paths;
  }
  return TypedFiles(Text, Base(), Suffix_);
}

// The field's text for the files chosen in the list, and their paths.
QString TChooserDialog::TextOfSelection(QStringList* Paths) const {
  QStringList Names;
  for (const QModelIndex& Index : Selection_->selectedRows(TFolderModel::NameColumn))
    if (!IsFolderRow(Index)) {
      Names << Index.data(Qt::EditRole).toString();
      if (Paths) *Paths << PathOf(Index);
    }
  if (Names.size() > 1)
    for (QString& Name : Names) Name = QLatin1Char('"') + Name + QLatin1Char('"');
  return Names.join(QLatin1Char(' '));
}

void TChooserDialog::GoTo(const QString& Folder, bool Record) {
  const QString Clean = QDir::cleanPath(Folder);
  if (Record && History_.value(HistoryAt_) != Clean) {
    History_.resize(HistoryAt_ + 1);
    History_ << Clean;
    HistoryAt_ = History_.size() - 1;
  }
  Selection_->clear();
  AtComputer_ = Clean.isEmpty();
  UseModel(AtComputer_ ? static_cast<QAbstractItemModel*>(Drives_) : Model_);
  if (!AtComputer_) Model_->SetFolder(Clean);
  FolderChanged();
}

// Both views show Rows, and share one selection.
void TChooserDialog::UseModel(QAbstractItemModel* Rows) {
  if (Tree_->model() == Rows && SelectionWatched_) return;
  if (Tree_->model() != Rows) {
    const QByteArray Columns = Tree_->header()->saveState();
    QItemSelectionModel* Old = Tree_->selectionModel();
    Tree_->setModel(Rows);
    Tree_->header()->restoreState(Columns);
    Old->deleteLater();
    if (List_->model() != Rows && ListShown_) {
      QItemSelectionModel* Own = List_->selectionModel();
      List_->setModel(Rows);
      Own->deleteLater();
    }
  }
  Selection_ = Tree_->selectionModel();
  if (ListShown_) {
    QItemSelectionModel* Own = List_->selectionModel();
    List_->setSelectionModel(Selection_);
    if (Own != Selection_) Own->deleteLater();
  }
  connect(Selection_, &QItemSelectionModel::selectionChanged, this, &TChooserDialog::TakeSelection);
  connect(Selection_, &QItemSelectionModel::currentChanged, this, &TChooserDialog::PreviewCurrent);
  SelectionWatched_ = true;
}

void TChooserDialog::FolderChanged() {
  FillLookIn(false);
  SelectPlace();
  Back_->setEnabled(HistoryAt_ > 0);
  Forward_->setEnabled(HistoryAt_ + 1 < History_.size());
  ToParent_->setEnabled(!AtComputer_);
  NewFolder_->setEnabled(!AtComputer_ && QFileInfo(Folder()).isWritable());
  UpdateOpen();
}

// The shown folder; Whole: and the folders above it, and the computer, as Qt's chooser lists them.
void TChooserDialog::FillLookIn(bool Whole) {
  const QSignalBlocker Quiet(LookIn_);
  LookIn_->clear();
  QStringList Chain = AtComputer_ ? QStringList() : FolderAndAncestors(Folder());
  if (!Whole) Chain = Chain.mid(0, 1);
  for (const QString& Path : Chain) {
    const auto Icon = Path == QDir::rootPath() ? QStyle::SP_DriveHDIcon : QStyle::SP_DirIcon;
    LookIn_->addItem(style()->standardIcon(Icon), QDir::toNativeSeparators(Path));
    LookIn_->setItemData(LookIn_->count() - 1, Path, PathRole);
  }
  if (Whole || AtComputer_) {
    LookIn_->addItem(style()->standardIcon(QStyle::SP_ComputerIcon), ModelTr("Computer"));
    LookIn_->setItemData(LookIn_->count() - 1, QString(), PathRole);
  }
  LookIn_->setCurrentIndex(0);
}

void TChooserDialog::SelectPlace() {
  const QSignalBlocker Quiet(SideBar_);
  SideBar_->selectionModel()->clear();
  for (int Row = 0; Row < SideBar_->count(); ++Row)
    if (SideBar_->item(Row)->data(PathRole).toString() == Folder()) SideBar_->item(Row)->setSelected(true);
}

// Open is offered only for what it can take: a name that exists when the file
// must exist, and that the list would show (the filter's patterns, hidden
// names), a folder to enter, ".." to go up.
void TChooserDialog::UpdateOpen() {
  const QString Text = FileName_->text();
  const QStringList Files = SelectedFiles();
  bool Enable = !Files.isEmpty();
  if (Enable && MustExist_ && Text != QLatin1String("..")) {
    for (const QString& File : Files) {
      const QFileInfo Info(File);
      if (!Info.exists()) {
        Enable = false;
        break;
      }
      if (Info.isDir()) break;
      if (!ShownByList(Info.fileName(), Model_->NameFilters(), Model_->ShowHidden())) {
        Enable = false;
        break;
      }
    }
  }
  Buttons_->button(QDialogButtonBox::Open)->setEnabled(Enable);
}

void TChooserDialog::accept() {
  const QString Text = FileName_->text();
  if (Text == QLatin1String("..")) {
    ToParent_->click();
    FileName_->selectAll();
    return;
  }
  const QStringList Files = SelectedFiles();
  if (Files.isEmpty()) return;
  for (const QString& File : Files) {
    const QFileInfo Info(File);
    if (Info.isDir()) {
      GoTo(Info.absoluteFilePath(), true);
      FileName_->clear();
      return;
    }
    if (MustExist_ && !Info.exists()) {
      QMessageBox::warning(
          this, windowTitle(),
          Tr("%1\nFile not found.\nPlease verify the correct file name was given.").arg(Info.fileName()));
      return;
    }
  }
  QDialog::accept();
}

// Typing a name that is listed selects it, as choosing it in the list would.
void TChooserDialog::SelectTyped() {
  if (AtComputer_) return;
  const QStringList Names = TypedNames(FileName_->text());
  Selection_->clearSelection();
  for (const QString& Name : Names) {
    const QModelIndex Index = Model_->IndexOfName(Name);
    if (!Index.isValid()) continue;
    Selection_->select(Index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    CurrentView()->scrollTo(Index);
  }
}

// Files chosen in the list are written into the field (folders are entered, not chosen).
void TChooserDialog::TakeSelection() {
  const QString Text = TextOfSelection(nullptr);
  if (!Text.isEmpty() && !FileName_->hasFocus()) FileName_->setText(Text);
  else UpdateOpen();
}

void TChooserDialog::Activate(const QModelIndex& Index) {
  if (!Index.isValid()) return;
  if (IsFolderRow(Index)) {
    GoTo(PathOf(Index), true);
    return;
  }
  SelectRow(Index);
  FileName_->setText(QFileInfo(PathOf(Index)).fileName());
  accept();
}

void TChooserDialog::SetPreview(std::function<TFilePreview(const std::string& FileName)> Make) {
  if (Preview_) return;
  auto* Splitter = static_cast<QSplitter*>(SideBar_->parentWidget());
  Preview_ = new TPreviewPanel(std::move(Make), Splitter);
  // The list keeps its width; the panel is added beside it.
  QList<int> Sizes = Splitter->sizes();
  const int Width = Preview_->sizeHint().width();
  resize(WithinScreen(this, QSize(width() + Width + Splitter->handleWidth(), height())));
  Sizes << Width;
  Splitter->setSizes(Sizes);
  Splitter->setStretchFactor(2, 0);
  PreviewTyped();
}

// The row under the cursor, as the arrow keys move it.
void TChooserDialog::PreviewCurrent(const QModelIndex& Index) {
  if (Preview_ && Index.isValid() && !AtComputer_ && !IsFolderRow(Index)) Preview_->ShowFile(PathOf(Index));
}

// The first file the field names; nothing while it names none.
void TChooserDialog::PreviewTyped() {
  if (!Preview_) return;
  const QStringList Files = SelectedFiles();
  Preview_->ShowFile(Files.isEmpty() ? QString() : Files.front());
}

void TChooserDialog::SelectRow(const QModelIndex& Index) {
  Selection_->setCurrentIndex(Index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  CurrentView()->scrollTo(Index);
}

void TChooserDialog::RowsArrived() {
  if (AtComputer_) return;
  if (!PendingSelect_.isEmpty()) {
    const QModelIndex Index = Model_->IndexOfName(PendingSelect_);
    if (Index.isValid()) {
      PendingSelect_.clear();
      SelectRow(Index);
    }
  }
  if (!PendingEdit_.isEmpty()) {
    const QModelIndex Index = Model_->IndexOfName(PendingEdit_);
    if (Index.isValid()) {
      PendingEdit_.clear();
      SelectRow(Index);
      CurrentView()->edit(Index);
    }
  }
  // A typed name that was missing may just have been made.
  if (!FileName_->text().isEmpty()) UpdateOpen();
}

void TChooserDialog::ShowDetail(bool Detail) {
  if (!Detail && !ListShown_) {
    // The list gets the rows only once it is shown: a hidden list laid out a big folder for nothing.
    ListShown_ = true;
    QItemSelectionModel* Own = List_->selectionModel();
    List_->setModel(Tree_->model());
    if (Own) Own->deleteLater();
    Own = List_->selectionModel();
    List_->setSelectionModel(Selection_);
    Own->deleteLater();
  }
  ListMode_->setDown(!Detail);
  DetailMode_->setDown(Detail);
  QAbstractItemView* Shown = Detail ? static_cast<QAbstractItemView*>(Tree_) : List_;
  static_cast<QStackedWidget*>(Shown->parentWidget())->setCurrentWidget(Shown);
  if (Selection_->currentIndex().isValid()) Shown->scrollTo(Selection_->currentIndex());
}

QAbstractItemView* TChooserDialog::CurrentView() const {
  return ListShown_ && List_->isVisibleTo(this) ? static_cast<QAbstractItemView*>(List_) : Tree_;
}

void TChooserDialog::ShowContextMenu(QAbstractItemView* View, const QPoint& Position) {
  const QModelIndex Index = View->indexAt(Position);
  QMenu Menu(View);
  if (Index.isValid()) {
    const bool Writable = !AtComputer_ && QFileInfo(Folder()).isWritable();
    Rename_->setEnabled(Writable);
    Delete_->setEnabled(Writable);
    Menu.addAction(Rename_);
    Menu.addAction(Delete_);
    Menu.addSeparator();
  }
  Menu.addAction(ShowHidden_);
  NewFolderAction_->setEnabled(NewFolder_->isEnabled());
  Menu.addAction(NewFolderAction_);
  Menu.exec(View->viewport()->mapToGlobal(Position));
}

void TChooserDialog::NewFolder() {
  if (AtComputer_) return;
  const QString Name = MakeNewFolder(this, Model_);
  if (Name.isEmpty()) return;
  Selection_->clear();
  PendingEdit_ = Name;
  RowsArrived();
}

void TChooserDialog::RenameCurrent() {
  const QModelIndex Index = Selection_->currentIndex();
  if (Index.isValid() && !AtComputer_) CurrentView()->edit(Index.siblingAtColumn(TFolderModel::NameColumn));
}

void TChooserDialog::DeleteCurrent() {
  if (!AtComputer_) DeleteRows(this, Model_, Selection_->selectedRows(TFolderModel::NameColumn));
}

// Backspace goes up and Alt+Left back from the list, as in Qt's chooser; Return
// on a folder enters it without also pressing Open.
bool TChooserDialog::ViewKey(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Backspace: ToParent_->click(); return true;
    case Qt::Key_Left:
      if (Event->modifiers() != Qt::AltModifier) return false;
      Back_->click();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      const QModelIndex Index = Selection_->currentIndex();
      if (!Index.isValid() || !IsFolderRow(Index)) return false;
      Activate(Index);
      return true;
    }
    default: return false;
  }
}

void TChooserDialog::TakePlace(QListWidgetItem* Item) {
  const QString Path = Item->data(PathRole).toString();
  if (Path != Folder()) GoTo(Path, true);
}

bool TChooserDialog::eventFilter(QObject* Watched, QEvent* Event) {
  // Return in the field opens what it names (see Connect); here when no
  // completions are offered. Taken here, it never reaches the default button
  // as well, and it is answered when Open is disabled too (a missing name gets
  // its message).
  if (Event->type() == QEvent::KeyPress && Watched == FileName_) {
    const int Key = static_cast<QKeyEvent*>(Event)->key();
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
      accept();
      return true;
    }
  }
  // Return on a place goes there, without also pressing Open.
  if (Event->type() == QEvent::KeyPress && Watched == SideBar_) {
    const int Key = static_cast<QKeyEvent*>(Event)->key();
    if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && SideBar_->currentItem()) {
      TakePlace(SideBar_->currentItem());
      return true;
    }
  }
  // A name being edited has keys of its own: they go to its editor, not to the view.
  if (Event->type() == QEvent::KeyPress && (Watched == Tree_ || Watched == List_))
    return ViewKey(static_cast<QKeyEvent*>(Event));
  return QDialog::eventFilter(Watched, Event);
}

}  // namespace vcl::backend
