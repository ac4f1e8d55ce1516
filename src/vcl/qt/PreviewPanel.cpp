#include "PreviewPanel.h"

#include "SysUtils.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFile>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace vcl::backend {

namespace {

QString FromText(const std::string& Text) {
  return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

QAccessibleInterface* PictureAsImage(const QString&, QObject* Object);

// Before the first picture is made: naming it asks for its interface, which is then kept.
void ShowPicturesAsImages() {
  static const bool Installed = [] {
    QAccessible::installFactory(PictureAsImage);
    return true;
  }();
  (void)Installed;
}

}  // namespace

// The picture, each pixel a square of whole screen pixels, in the palette's
// text colour on its base colour so that a dark theme shows it as well.
class TPictureView : public QWidget {
public:
  explicit TPictureView(QWidget* Parent) : QWidget(Parent) {
    ShowPicturesAsImages();
    setObjectName(QStringLiteral("previewPicture"));
    setAccessibleName(FromText(Translate("Preview", "Preview")));
    setMinimumSize(128, 128);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  QSize sizeHint() const override { return {160, 160}; }

  void SetPreview(TFilePreview Preview) {
    Preview_ = std::move(Preview);
    setAccessibleDescription(FromText(Preview_.Description));
    QAccessibleEvent Changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&Changed);
    update();
  }
  const TFilePreview& Preview() const { return Preview_; }

  // Screen pixels per pixel of the picture: whole, the largest that fits.
  int Scale() const {
    if (Preview_.Width == 0 || Preview_.Height == 0) return 0;
    const auto Across = static_cast<std::size_t>(width()) / Preview_.Width;
    const auto Down = static_cast<std::size_t>(height()) / Preview_.Height;
    return static_cast<int>(std::max<std::size_t>(1, std::min(Across, Down)));
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter Painter(this);
    Painter.fillRect(rect(), palette().color(QPalette::Base));
    const int Side = Scale();
    if (Side == 0) return;
    const QColor Lit = palette().color(QPalette::Text);
    const int Left = (width() - Side * static_cast<int>(Preview_.Width)) / 2;
    const int Top = std::max(0, (height() - Side * static_cast<int>(Preview_.Height)) / 2);
    // A picture larger than the panel (a font of thousands of rows) is
    // centred and cut at its edges: only what the panel shows is visited.
    const int FirstX = Left < 0 ? -Left / Side : 0;
    int Y = Top;
    for (const TPreviewRow& Row : Preview_.Rows) {
      if (Y >= height()) break;
      const int Pixels = static_cast<int>(Row.Bytes.size() * 8);
      if (!Row.NotDrawn.empty()) {
        // Neither lit nor dark: hatched over its width, as its note says why.
        Painter.fillRect(Left, Y, Side * Pixels, Side, QBrush(Lit, Qt::BDiagPattern));
      } else {
        for (int X = FirstX; X < Pixels && Left + X * Side < width(); ++X) {
          const unsigned char Byte = Row.Bytes[static_cast<std::size_t>(X / 8)];
          if ((Byte >> (7 - X % 8)) & 1) Painter.fillRect(Left + X * Side, Y, Side, Side, Lit);
        }
      }
      Y += Side;
    }
  }

private:
  TFilePreview Preview_;
};

namespace {

// An image to screen readers, as a picture is (a plain widget would be a "client" area).
QAccessibleInterface* PictureAsImage(const QString&, QObject* Object) {
  auto* View = dynamic_cast<TPictureView*>(Object);
  return View ? new QAccessibleWidget(View, QAccessible::Graphic) : nullptr;
}

}  // namespace

TPreviewPanel::TPreviewPanel(TMake Make, QWidget* Parent)
    : QWidget(Parent),
      Make_(std::move(Make)),
      Picture_(new TPictureView(this)),
      Outcome_(new QLabel(this)),
      Note_(new QLabel(this)) {
  setObjectName(QStringLiteral("previewPanel"));
  Outcome_->setObjectName(QStringLiteral("previewOutcome"));
  Note_->setObjectName(QStringLiteral("previewNote"));
  for (QLabel* Label : {Outcome_, Note_}) {
    Label->setTextFormat(Qt::PlainText);
    Label->setWordWrap(true);
    Label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  Note_->hide();
  auto* Column = new QVBoxLayout(this);
  Column->setContentsMargins(0, 0, 0, 0);
  Column->addWidget(Picture_, 1);
  Column->addWidget(Outcome_);
  Column->addWidget(Note_);
}

TPreviewPanel::~TPreviewPanel() = default;

void TPreviewPanel::ShowFile(const QString& File) {
  if (File == File_) return;
  File_ = File;
  Read_ = false;
  if (isVisible()) Read();
}

void TPreviewPanel::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (!Read_) Read();
}

void TPreviewPanel::Read() {
  Read_ = true;
  const unsigned Number = ++Asked_;
  if (File_.isEmpty()) {
    Take(Number, {});
    return;
  }
  if (!Worker_) Worker_ = std::make_unique<listing::TWorker>();
  Worker_->Post([this, Number, Name = QFile::encodeName(File_).toStdString()] {
    // The cursor has moved on while this waited: read only the last file asked for.
    if (Number != Asked_.load()) return;
    TFilePreview Preview;
    try {
      Preview = Make_(Name);
    } catch (...) {
      // Out of this thread it would end the program; a preview that cannot
      // be made is only none (confirming still says what happens).
    }
    QMetaObject::invokeMethod(
        this, [this, Number, Preview = std::move(Preview)] { Take(Number, Preview); }, Qt::QueuedConnection);
  });
}

void TPreviewPanel::Take(unsigned Number, const TFilePreview& Preview) {
  if (Number != Asked_.load()) return;
  Picture_->SetPreview(Preview);
  Outcome_->setText(FromText(Preview.Outcome));
  QStringList Notes;
  for (std::size_t Row = 0; Row < Preview.Rows.size(); ++Row)
    if (!Preview.Rows[Row].NotDrawn.empty())
      Notes << FromText(Translate("Preview", "Row %1 cannot be drawn: %2"))
                   .arg(Row + 1)
                   .arg(FromText(Preview.Rows[Row].NotDrawn));
  Note_->setText(Notes.join(QLatin1Char('\n')));
  Note_->setVisible(!Notes.isEmpty());
}

}  // namespace vcl::backend
