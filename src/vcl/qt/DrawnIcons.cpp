/*
 * Replaces many of the style's standard icons with line shapes painted in the palette's colours.
 * UseDrawnStandardIcons installs a proxy style, whose standardIcon asks DrawnFor for a matching
 * shape and wraps it in a TDrawnIconEngine; pixmaps without a match go to the base style. The
 * engine stores only the kind of shape and paints it on request through DrawShape, so size, mode
 * and theme are settled at drawing time. A QApplication must exist first, since its style is read
 * and replaced.
 */
#include "DrawnIcons.h"

#include <QApplication>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOption>

#include <algorithm>

namespace vcl::backend {

namespace {

// DrawShape has a case for each value and no default, so a compiler's switch warning can point out
// a value added here but not drawn there. DrawnFor must also return a new value before it can
// appear.
enum class TDrawnIcon {
  File,
  Folder,
  Drive,
  Computer,
  Network,
  Desktop,
  Trash,
  Back,
  Forward,
  Parent,
  NewFolder,
  ListView,
  DetailView,
  Ok,
  Cancel
};

// Shapes on a 16-unit grid; lines sit on half units so that a one-unit pen
// covers whole pixels at 16 pixels and at every whole multiple of it.
void DrawFolder(QPainter& Painter, qreal Right) {
  // Right is the x of the right edge and must stay beyond 7.5, where the tab's slope ends. The
  // plain folder uses 14.5; NewFolder uses 11.5 to leave room for its plus sign.
  QPainterPath Path;
  Path.moveTo(1.5, 3.5);
  Path.lineTo(6, 3.5);
  Path.lineTo(7.5, 5);
  Path.lineTo(Right, 5);
  Path.lineTo(Right, 13.5);
  Path.lineTo(1.5, 13.5);
  Path.closeSubpath();
  Painter.drawPath(Path);
}

// Bottom is a coordinate, not a height: 11.5 gives a screen 9 units high, from 2.5 down to 11.5,
// with room for a stand below.
void DrawScreen(QPainter& Painter, qreal Bottom) { Painter.drawRoundedRect(QRectF(1.5, 2.5, 13, Bottom - 2.5), 1, 1); }

// The wings are absolute points, not offsets from To, and the head is an open line that the brush
// does not fill.
void DrawArrow(QPainter& Painter, QPointF From, QPointF To, QPointF Wing1, QPointF Wing2) {
  Painter.drawLine(From, To);
  const QPointF Head[] = {Wing1, To, Wing2};
  Painter.drawPolyline(Head, 3);
}

// Relies on the pen and brush that paint has set: polygons, paths and rounded rectangles get the
// outline and the faint fill, lines and polylines the outline only. fillRect ignores both, so Ink
// is passed in for the solid spots.
void DrawShape(QPainter& Painter, TDrawnIcon Kind, const QColor& Ink) {
  switch (Kind) {
    case TDrawnIcon::File: {
      const QPointF Page[] = {{3.5, 1.5}, {9.5, 1.5}, {12.5, 4.5}, {12.5, 14.5}, {3.5, 14.5}};
      Painter.drawPolygon(Page, 5);
      // A polyline, since a polygon would tint this corner a second time over the page's fill.
      const QPointF Fold[] = {{9.5, 1.5}, {9.5, 4.5}, {12.5, 4.5}};
      Painter.drawPolyline(Fold, 3);
      break;
    }
    case TDrawnIcon::Folder: DrawFolder(Painter, 14.5); break;
    case TDrawnIcon::Drive:
      Painter.drawRoundedRect(QRectF(1.5, 5.5, 13, 6), 1.5, 1.5);
      Painter.fillRect(QRectF(11, 8, 1.5, 1.5), Ink);
      break;
    case TDrawnIcon::Network:
      Painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 6), 1.5, 1.5);
      Painter.drawLine(QPointF(8, 7.5), QPointF(8, 13.5));
      Painter.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 13.5));
      break;
    case TDrawnIcon::Computer:
      DrawScreen(Painter, 11.5);
      Painter.drawLine(QPointF(8, 11.5), QPointF(8, 13.5));
      Painter.drawLine(QPointF(4.5, 13.5), QPointF(11.5, 13.5));
      break;
    case TDrawnIcon::Desktop:
      DrawScreen(Painter, 13.5);
      Painter.fillRect(QRectF(3.5, 4.5, 2, 2), Ink);
      Painter.fillRect(QRectF(3.5, 8.5, 2, 2), Ink);
      break;
    case TDrawnIcon::Trash: {
      Painter.drawLine(QPointF(2.5, 4.5), QPointF(13.5, 4.5));
      const QPointF Handle[] = {{6.5, 4.5}, {6.5, 2.5}, {9.5, 2.5}, {9.5, 4.5}};
      Painter.drawPolyline(Handle, 4);
      const QPointF Bin[] = {{3.5, 4.5}, {4.5, 14.5}, {11.5, 14.5}, {12.5, 4.5}};
      Painter.drawPolygon(Bin, 4);
      break;
    }
    case TDrawnIcon::Back: DrawArrow(Painter, {13.5, 8}, {2.5, 8}, {7, 3.5}, {7, 12.5}); break;
    case TDrawnIcon::Forward: DrawArrow(Painter, {2.5, 8}, {13.5, 8}, {9, 3.5}, {9, 12.5}); break;
    case TDrawnIcon::Parent: DrawArrow(Painter, {8, 13.5}, {8, 2.5}, {3.5, 7}, {12.5, 7}); break;
    case TDrawnIcon::NewFolder:
      DrawFolder(Painter, 11.5);
      Painter.drawLine(QPointF(13, 8.5), QPointF(13, 15));
      Painter.drawLine(QPointF(9.75, 11.75), QPointF(15.25, 11.75));
      break;
    case TDrawnIcon::ListView:
      // Y is the centre of a row, so the bullet reaches one unit either way: 3.5 gives a square
      // from 2.5 to 4.5.
      for (const qreal Y : {3.5, 8.0, 12.5}) {
        Painter.fillRect(QRectF(2, Y - 1, 2, 2), Ink);
        Painter.drawLine(QPointF(6, Y), QPointF(14, Y));
      }
      break;
    case TDrawnIcon::DetailView:
      for (const qreal Y : {2.5, 6.5, 10.5, 14.5}) {
        Painter.drawLine(QPointF(1.5, Y), QPointF(8.5, Y));
        Painter.drawLine(QPointF(10.5, Y), QPointF(14.5, Y));
      }
      break;
    case TDrawnIcon::Ok: {
      const QPointF Check[] = {{2.5, 8.5}, {6.5, 12.5}, {13.5, 3.5}};
      Painter.drawPolyline(Check, 3);
      break;
    }
    case TDrawnIcon::Cancel:
      Painter.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
      Painter.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
      break;
  }
}

class TDrawnIconEngine : public QIconEngine {
public:
  explicit TDrawnIconEngine(TDrawnIcon Kind) : Kind_(Kind) {}

  void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode, QIcon::State) override {
    // Read now, not when the icon was made, so that a theme change reaches it.
    const QPalette Palette = QApplication::palette();
    // Disabled changes the colour group and Selected the role; the other modes share the active
    // window text colour.
    const QColor Ink = Palette.color(Mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                     Mode == QIcon::Selected ? QPalette::HighlightedText : QPalette::WindowText);
    // The shape stays square and centred: a 24 by 20 rectangle gives Side 20, a shift of 2 to the
    // right and a scale of 1.25. An empty rectangle returns before save(), which keeps save and
    // restore paired.
    const qreal Side = std::min(Rect.width(), Rect.height());
    if (Side <= 0) return;
    Painter->save();
    Painter->setRenderHint(QPainter::Antialiasing);
    // Shift before scaling, or the offset would itself be multiplied by the scale.
    Painter->translate(Rect.x() + (Rect.width() - Side) / 2, Rect.y() + (Rect.height() - Side) / 2);
    Painter->scale(Side / 16, Side / 16);
    // The width is in grid units and grows with the scale: 2 pixels at a side of 32.
    QPen Pen(Ink, 1);
    Pen.setCapStyle(Qt::RoundCap);
    Pen.setJoinStyle(Qt::RoundJoin);
    Painter->setPen(Pen);
    QColor Fill = Ink;
    // Only this copy is made translucent; the pen already has the opaque ink.
    Fill.setAlphaF(0.18f);
    Painter->setBrush(Fill);
    DrawShape(*Painter, Kind_, Ink);
    Painter->restore();
  }

  // QIcon asks for device pixels (the size already multiplied by the pixel
  // ratio), so the shape is drawn sharp at that size, not scaled up.
  QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
    // A new pixmap's contents are undefined, so it is cleared before the shape is painted over it.
    QPixmap Pixmap(Size);
    Pixmap.fill(Qt::transparent);
    QPainter Painter(&Pixmap);
    paint(&Painter, QRect(QPoint(), Size), Mode, State);
    return Pixmap;
  }

  QIconEngine* clone() const override { return new TDrawnIconEngine(Kind_); }
  QString key() const override { return QStringLiteral("vcl-drawn"); }

private:
  TDrawnIcon Kind_;
};

// Kind is written only when the result is true. The shapes are not mirrored themselves, so
// right-to-left layouts swap the two arrows: SP_ArrowBack then points right.
bool DrawnFor(QStyle::StandardPixmap Pixmap, bool RightToLeft, TDrawnIcon& Kind) {
  switch (Pixmap) {
    case QStyle::SP_FileIcon:
    case QStyle::SP_FileLinkIcon: Kind = TDrawnIcon::File; return true;
    case QStyle::SP_DirIcon:
    case QStyle::SP_DirOpenIcon:
    case QStyle::SP_DirClosedIcon:
    case QStyle::SP_DirLinkIcon:
    case QStyle::SP_DirLinkOpenIcon:
    case QStyle::SP_DirHomeIcon:
    case QStyle::SP_DialogOpenButton: Kind = TDrawnIcon::Folder; return true;
    case QStyle::SP_DriveHDIcon:
    case QStyle::SP_DriveFDIcon:
    case QStyle::SP_DriveCDIcon:
    case QStyle::SP_DriveDVDIcon: Kind = TDrawnIcon::Drive; return true;
    case QStyle::SP_DriveNetIcon: Kind = TDrawnIcon::Network; return true;
    case QStyle::SP_ComputerIcon: Kind = TDrawnIcon::Computer; return true;
    case QStyle::SP_DesktopIcon: Kind = TDrawnIcon::Desktop; return true;
    case QStyle::SP_TrashIcon: Kind = TDrawnIcon::Trash; return true;
    case QStyle::SP_ArrowBack: Kind = RightToLeft ? TDrawnIcon::Forward : TDrawnIcon::Back; return true;
    case QStyle::SP_ArrowForward: Kind = RightToLeft ? TDrawnIcon::Back : TDrawnIcon::Forward; return true;
    case QStyle::SP_FileDialogToParent: Kind = TDrawnIcon::Parent; return true;
    case QStyle::SP_FileDialogNewFolder: Kind = TDrawnIcon::NewFolder; return true;
    case QStyle::SP_FileDialogListView: Kind = TDrawnIcon::ListView; return true;
    case QStyle::SP_FileDialogDetailedView: Kind = TDrawnIcon::DetailView; return true;
    case QStyle::SP_DialogOkButton:
    case QStyle::SP_DialogYesButton: Kind = TDrawnIcon::Ok; return true;
    case QStyle::SP_DialogCancelButton:
    case QStyle::SP_DialogNoButton:
    case QStyle::SP_DialogCloseButton: Kind = TDrawnIcon::Cancel; return true;
    default: return false;
  }
}

class TDrawnIconStyle : public QProxyStyle {
public:
  // A style of the same kind as the application's, since the proxy owns its base.
  explicit TDrawnIconStyle(const QString& Base) : QProxyStyle(Base) {}

  QIcon standardIcon(StandardPixmap Pixmap, const QStyleOption* Option, const QWidget* Widget) const override {
    // The option's direction wins over the widget's, and the application's serves when neither is
    // given.
    const Qt::LayoutDirection Direction = Option   ? Option->direction
                                          : Widget ? Widget->layoutDirection()
                                                   : QGuiApplication::layoutDirection();
    TDrawnIcon Kind;
    // Kind has no value until DrawnFor returns true, so it must not be read on the other path. The
    // QIcon takes ownership of the engine.
    if (DrawnFor(Pixmap, Direction == Qt::RightToLeft, Kind)) return QIcon(new TDrawnIconEngine(Kind));
    return QProxyStyle::standardIcon(Pixmap, Option, Widget);
  }
};

}  // namespace

void UseDrawnStandardIcons() {
  // A second call changes nothing, so proxies do not pile up.
  if (dynamic_cast<TDrawnIconStyle*>(QApplication::style())) return;
  // The base is made anew from the current style's name, because setStyle deletes the old style
  // object and a proxy built on that object would lose its base. The application owns the new
  // style.
  QApplication::setStyle(new TDrawnIconStyle(QApplication::style()->name()));
}

}  // namespace vcl::backend
