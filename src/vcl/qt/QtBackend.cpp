// The layer's backend on Qt 6 Widgets.

#include "Backend.h"
#include "ChooserAccess.h"
#include "ChooserDialog.h"
#include "ChooserPaths.h"
#include "DisplayProbe.h"
#include "DrawnIcons.h"
#include "Graphics.h"
#include "SysUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <QWindow>

#include <QDir>
#include <QLibraryInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

namespace vcl::backend {

namespace {

// Created here unless the host (a test) made its own.
QApplication* OwnApplication = nullptr;

// The command line belongs to the program (the files it converts), not to
// Qt: a file named like one of Qt's options must not change how Qt starts.
int QtArgc = 1;
char QtArg0[] = "asm2rom";
char* QtArgv[] = {QtArg0, nullptr};

// File names are 8-bit strings as the file system has them; Qt decodes them its own way.
QString FromFileName(const std::string& Name) {
  return QFile::decodeName(QByteArray(Name.data(), static_cast<qsizetype>(Name.size())));
}
std::string ToFileName(const QString& Name) {
  const QByteArray Bytes = QFile::encodeName(Name);
  return std::string(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
}
QString FromText(const std::string& Text) {
  return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

QColor ToQColor(int Color) {
  if (Color == clBtnFace) return QApplication::palette().color(QPalette::Button);
  if (Color == clWindowText) return QApplication::palette().color(QPalette::WindowText);
  const auto Bits = static_cast<std::uint32_t>(Color);
  return QColor(static_cast<int>(Bits & 0xFF), static_cast<int>((Bits >> 8) & 0xFF),
                static_cast<int>((Bits >> 16) & 0xFF));
}

class TFormWidget : public QWidget {
public:
  explicit TFormWidget(std::function<void()> OnCloseRequest) : OnCloseRequest_(std::move(OnCloseRequest)) {}

protected:
  void closeEvent(QCloseEvent* Event) override {
    // The form decides whether and how it closes.
    Event->ignore();
    if (OnCloseRequest_) OnCloseRequest_();
  }

private:
  std::function<void()> OnCloseRequest_;
};

class TQtWindow : public IWindow {
public:
  TQtWindow(const TWindowSettings& Settings, std::function<void()> OnCloseRequest)
      : Widget_(std::make_unique<TFormWidget>(std::move(OnCloseRequest))) {
    Widget_->setWindowTitle(FromText(Settings.Caption));
    QPalette Palette = Widget_->palette();
    Palette.setColor(QPalette::Window, ToQColor(Settings.Color));
    Palette.setColor(QPalette::WindowText, ToQColor(Settings.FontColor));
    Widget_->setPalette(Palette);
    Widget_->setAutoFillBackground(true);
    QFont Font(FromText(Settings.FontName));
    if (Settings.FontHeight != 0)
      Font.setPixelSize(Settings.FontHeight < 0 ? -Settings.FontHeight : Settings.FontHeight);
    Widget_->setFont(Font);
    if (!Settings.IconResource.empty()) Widget_->setWindowIcon(QIcon(":/vcl/icons/" + FromText(Settings.IconResource)));
    SetBounds(Settings.Left, Settings.Top, Settings.Width, Settings.Height);
    Widget_->winId();  // the native window exists from here on, hidden
    // Now that it exists, the platform knows the frame it will get.
    SetBounds(Settings.Left, Settings.Top, Settings.Width, Settings.Height);
  }

  // Left, Top, Width and Height are the outer frame; Qt places the inside.
  void SetBounds(int Left, int Top, int Width, int Height) override {
    Bounds_ = QRect(Left, Top, Width, Height);
    const QMargins Frame = Widget_->windowHandle() ? Widget_->windowHandle()->frameMargins() : QMargins();
    Widget_->setGeometry(Bounds_ - Frame);
  }

  void SetCaption(const std::string& Caption) override { Widget_->setWindowTitle(FromText(Caption)); }

  void Show() override {
    Widget_->show();
    // A window manager may add its frame only once the window is shown.
    if (Widget_->frameGeometry() != Bounds_) SetBounds(Bounds_.x(), Bounds_.y(), Bounds_.width(), Bounds_.height());
  }

  void Hide() override { Widget_->hide(); }
  bool Visible() const override { return Widget_->isVisible(); }

private:
  std::unique_ptr<TFormWidget> Widget_;
  QRect Bounds_;
};

class TQtTimer : public ITimer {
public:
  explicit TQtTimer(std::function<void()> OnTick) {
    Timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Timer_, &QTimer::timeout, [Tick = std::move(OnTick)] { Tick(); });
  }
  void Start(unsigned IntervalMs) override { Timer_.start(static_cast<int>(IntervalMs)); }
  void Stop() override { Timer_.stop(); }

private:
  QTimer Timer_;
};

QMessageBox::Icon ToQIcon(TIcon Icon) {
  switch (Icon) {
    case TIcon::Warning: return QMessageBox::Warning;
    case TIcon::Error: return QMessageBox::Critical;
    case TIcon::Information: return QMessageBox::Information;
    case TIcon::Question: return QMessageBox::Question;
    case TIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

// Qt's own texts (the chooser's labels and buttons, the Type column's words)
// in the user's language where Qt has them, and the program's own where its
// catalog, built into it, has that language. Qt's catalog also sets the
// layout's direction (right to left for Arabic and Hebrew). Loaded again
// when the locale has changed since (QLocale::setDefault).
void LoadTranslations() {
  QCoreApplication* App = QCoreApplication::instance();
  const QString Language = QLocale().name();
  const auto Load = [App, &Language](const QString& Name, const QString& File, const QString& Folder) {
    const char* const For = "vcl-language";
    if (auto* Loaded = App->findChild<QTranslator*>(Name, Qt::FindDirectChildrenOnly)) {
      if (Loaded->property(For).toString() == Language) return;
      QCoreApplication::removeTranslator(Loaded);
      delete Loaded;
    }
    auto* Translator = new QTranslator(App);
    Translator->setProperty(For, Language);
    Translator->setObjectName(Name);
    if (Translator->load(QLocale(), File, QStringLiteral("_"), Folder)) QCoreApplication::installTranslator(Translator);
    else delete Translator;
  };
  Load(QStringLiteral("vcl-qt-translations"), QStringLiteral("qtbase"),
       QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  Load(QStringLiteral("vcl-program-translations"), QStringLiteral("program"), QStringLiteral(":/vcl/translations"));
}

}  // namespace

void InitializeApplication() {
  if (!QCoreApplication::instance()) {
    { PrepareDisplay(); }
    // Qt's own chooser everywhere: no platform dialog is built and thrown away.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    OwnApplication = new QApplication(QtArgc, QtArgv);
    ReleaseDisplay();
#ifdef VCL_DESKTOP_FILE_NAME
    QGuiApplication::setDesktopFileName(QStringLiteral(VCL_DESKTOP_FILE_NAME));
#endif
  }
  LoadTranslations();
  NameListsByTheirLabels();
  UseDrawnStandardIcons();
  // The program keeps no settings, and the chooser must not read another
  // program's last folder or write its own: Qt's settings go to a place
  // that can never hold a file.
  for (const QSettings::Format Format : {QSettings::NativeFormat, QSettings::IniFormat})
    for (const QSettings::Scope Scope : {QSettings::UserScope, QSettings::SystemScope})
      QSettings::setPath(Format, Scope, QStringLiteral("/dev/null"));
  // Icons come from the style; a stray icon folder without a cache would
  // otherwise be probed hundreds of times for every icon not found. (An
  // empty list would mean Qt's default folders again.)
  QIcon::setThemeSearchPaths({QStringLiteral(":/vcl/no-icon-theme")});
  QIcon::setFallbackSearchPaths({QStringLiteral(":/vcl/no-icon-theme")});
  // The application ends when its main form closes, not when its last window does
  // (the chooser and the message box close before the main window is ever shown).
  QApplication::setQuitOnLastWindowClosed(false);
}

void FinalizeApplication() {
  delete OwnApplication;
  OwnApplication = nullptr;
}

std::string ExecutableName() {
  if (QCoreApplication::instance()) return ToFileName(QCoreApplication::applicationFilePath());
  std::error_code Error;
  const auto Path = std::filesystem::read_symlink("/proc/self/exe", Error);
  if (!Error) return Path.string();
  // Without /proc, the name it was started by (argv[0]): its messages still say whose they are.
  return program_invocation_name ? program_invocation_name : "";
}

std::string HomeFolder() { return ToFileName(QDir::homePath()); }

bool FolderIsWritable(const std::string& Folder) {
  return ::faccessat(AT_FDCWD, Folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string TranslateText(const char* Context, const char* Text, const char* Disambiguation, int Count) {
  if (!QCoreApplication::instance()) return Text;
  return QCoreApplication::translate(Context, Text, Disambiguation, Count).toStdString();
}

std::string LoadFormResource(const std::string& Name) {
  QFile Resource(":/vcl/forms/" + FromText(Name));
  if (!Resource.open(QIODevice::ReadOnly))
    throw Exception("The stored settings " + Name + " are not built into the program.");
  const QByteArray Bytes = Resource.readAll();
  return std::string(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
}

std::unique_ptr<IWindow> CreateFormWindow(const TWindowSettings& Settings, std::function<void()> OnCloseRequest) {
  return std::make_unique<TQtWindow>(Settings, std::move(OnCloseRequest));
}

std::unique_ptr<ITimer> MakeTimer(std::function<void()> OnTick) {
  return std::make_unique<TQtTimer>(std::move(OnTick));
}

bool RunOpenDialog(const TOpenDialogRequest& Request, std::vector<std::string>& Chosen) {
  TChooserDialog Dialog(FromText(Request.Title), FromFileName(Request.InitialDir));
  MakeChooserAccessible(Dialog);
  Dialog.SetFileMustExist(Request.FileMustExist || Request.AllowMultiSelect);
  Dialog.SetMultiSelect(Request.AllowMultiSelect);
  // Descriptions only, as the filter's author wrote them.
  QStringList Descriptions;
  QList<QStringList> Patterns;
  for (const auto& [Description, Filter] : Request.Filters) {
    Descriptions << FromText(Description);
    Patterns << FilterPatterns(FromText(Filter));
  }
  if (!Descriptions.isEmpty()) {
    Dialog.SetNameFilters(Descriptions, Patterns);
    Dialog.SelectNameFilter(Request.FilterIndex >= 0 && Request.FilterIndex < Descriptions.size() ? Request.FilterIndex
                                                                                                  : 0);
  }
  if (!Request.DefaultExt.empty()) Dialog.SetDefaultSuffix(FromText(Request.DefaultExt));
  if (!Request.FileName.empty()) Dialog.SelectFile(FromFileName(Request.FileName));
  if (Request.PreviewFile) Dialog.SetPreview(Request.PreviewFile);
  Dialog.setSizeGripEnabled(Request.EnableSizing);
  if (!Request.EnableSizing) Dialog.setFixedSize(Dialog.size());
  if (Dialog.exec() != QDialog::Accepted) return false;
  Chosen.clear();
  for (const QString& File : Dialog.SelectedFiles()) Chosen.push_back(ToFileName(File));
  return !Chosen.empty();
}

int RunMessageBox(const TMessageBoxRequest& Request) {
  if (!QCoreApplication::instance()) {
    // Nowhere to show it: the message still reaches the user.
    std::fprintf(stderr, "%s: %s\n", Request.Title.c_str(), Request.Text.c_str());
    return Request.Buttons.empty() ? mrNone : Request.Buttons[static_cast<std::size_t>(Request.DefaultButton)].Result;
  }
  QMessageBox Box;
  Box.setWindowTitle(FromText(Request.Title));
  Box.setTextFormat(Qt::PlainText);
  Box.setText(FromText(Request.Text));
  Box.setIcon(ToQIcon(Request.Icon));
  std::vector<QPushButton*> Buttons;
  for (const TMessageButton& Button : Request.Buttons)
    Buttons.push_back(Box.addButton(FromText(Button.Caption), QMessageBox::AcceptRole));
  const auto At = [&Buttons](int Index) {
    return Index >= 0 && static_cast<std::size_t>(Index) < Buttons.size() ? Buttons[static_cast<std::size_t>(Index)]
                                                                          : nullptr;
  };
  if (QPushButton* Default = At(Request.DefaultButton)) Box.setDefaultButton(Default);
  if (QPushButton* Escape = At(Request.EscapeButton)) Box.setEscapeButton(Escape);
  Box.exec();
  for (std::size_t I = 0; I < Buttons.size(); ++I)
    if (Box.clickedButton() == Buttons[I]) return Request.Buttons[I].Result;
  return 0;
}

void RunMessageLoop() { QApplication::exec(); }

void QuitMessageLoop() { QCoreApplication::exit(0); }

}  // namespace vcl::backend
