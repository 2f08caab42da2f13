/*
 * Paints the album's icons in code and registers them as the module's icon resources. Small
 * drawing routines work on a grid of 16 units, and one function scales that grid to a pixel size
 * and returns the image. A list pairs resource ids with sizes and drawings; toolbar commands enter
 * it twice, once in colour and once greyed under an id of its own. The whole list is painted while
 * the program's static objects are set up, and the lookups at the end then only load icons by id.
 */
#include "album/icons.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

#include "album/main_frame.h"
#include "album/viewer_window.h"
#include "win/module.h"

namespace zun::album {
namespace {

// Every picture is drawn on a grid of 16 units, scaled to its size.
constexpr qreal kUnits = 16.0;

// Static objects of a source file are set up from top to bottom, so these colours must stay above
// kIcons, whose setup already paints with them.
const QColor kOutline(64, 64, 64);
const QColor kPaper(255, 255, 255);
const QColor kFolderFace(240, 200, 80);
const QColor kFolderShade(200, 150, 40);
const QColor kFolderEdge(150, 105, 20);
const QColor kArrowGreen(40, 150, 60);
const QColor kArrowBlue(40, 90, 190);
const QColor kDeleteRed(200, 40, 40);
const QColor kSky(110, 170, 235);
const QColor kHill(70, 160, 70);
const QColor kSun(250, 200, 40);
const QColor kMetal(120, 130, 145);

using Drawing = std::function<void(QPainter&)>;

QImage Draw(int size, const Drawing& draw) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels until it is filled.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // At a size of 32 the factor is 2, so the grid centre (8, 8) falls on pixel 16. Pen widths grow
  // with it.
  painter.scale(size / kUnits, size / kUnits);
  draw(painter);
  // The painter must let go of the image before it is handed out.
  painter.end();
  return image;
}

QPen Outline(const QColor& colour = kOutline, qreal width = 1.0) {
  QPen pen(colour, width);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  return pen;
}

// The pen and brush stay set afterwards, so code that draws on directly has to choose its own.
void Shape(QPainter& p, const QPolygonF& shape, const QColor& fill, const QColor& edge = kOutline) {
  p.setPen(Outline(edge));
  p.setBrush(fill);
  p.drawPolygon(shape);
}

// A sheet of paper with a folded corner.
void Page(QPainter& p, qreal left = 3.5, qreal top = 1.5, qreal right = 12.5, qreal bottom = 14.5) {
  // The corner is cut by 3 units: with the default edges the slope runs from (9.5, 1.5) to (12.5,
  // 4.5).
  Shape(p, QPolygonF({{left, top}, {right - 3, top}, {right, top + 3}, {right, bottom}, {left, bottom}}), kPaper);
  p.setPen(Outline());
  p.drawPolyline(QPolygonF({{right - 3, top}, {right - 3, top + 3}, {right, top + 3}}));
}

// A small landscape: sky, a hill and a sun, in the rectangle given.
void Landscape(QPainter& p, const QRectF& r) {
  p.setPen(Qt::NoPen);
  p.setBrush(kSky);
  p.drawRect(r);
  p.setBrush(kSun);
  // Positions are shares of the rectangle, so the scene fits whatever size a caller gives. In
  // Monitor's 12 by 7.5 the sun sits at (10.4, 5.25) with radius 1.68; both radii come from the
  // width to keep it round.
  p.drawEllipse(QPointF(r.right() - r.width() * 0.3, r.top() + r.height() * 0.3), r.width() * 0.14, r.width() * 0.14);
  p.setBrush(kHill);
  p.drawPolygon(QPolygonF({r.bottomLeft(),
                           {r.left() + r.width() * 0.4, r.top() + r.height() * 0.35},
                           {r.left() + r.width() * 0.7, r.top() + r.height() * 0.65},
                           {r.right(), r.top() + r.height() * 0.45},
                           r.bottomRight()}));
}

// A picture file of one kind: a page with a picture and a band in the kind's colour.
Drawing KindPage(QColor band, Drawing motif) {
  // Captured by value, because the drawing runs after KindPage has returned.
  return [band, motif = std::move(motif)](QPainter& p) {
    Page(p, 2.5, 0.5, 13.5, 15.5);
    motif(p);
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    // The band starts at y 12, and the motifs in AllPictures end by about 11.
    p.drawRect(QRectF(3, 12, 10, 3));
  };
}

void Folder(QPainter& p, bool open) {
  // The back with its tab.
  Shape(p, QPolygonF({{1, 3}, {6, 3}, {7.5, 4.5}, {14.5, 4.5}, {14.5, 13.5}, {1, 13.5}}), kFolderShade, kFolderEdge);
  if (open) {
    // The open front leans: its top edge lies 2.5 units to the right of its bottom edge.
    Shape(p, QPolygonF({{3.5, 6.5}, {15.5, 6.5}, {13, 13.5}, {1, 13.5}}), kFolderFace, kFolderEdge);
  } else {
    Shape(p, QPolygonF({{1, 6}, {14.5, 6}, {14.5, 13.5}, {1, 13.5}}), kFolderFace, kFolderEdge);
  }
}

void Arrow(QPainter& p, qreal angle, const QColor& colour) {
  p.save();
  p.translate(8, 8);
  // The origin is at the centre by now, so the arrow turns in place. Qt turns clockwise: 90 makes
  // it point up, 180 to the right.
  p.rotate(angle);
  // Pointing left before the turn.
  Shape(p, QPolygonF({{-7, 0}, {-1, -6}, {-1, -2.5}, {6.5, -2.5}, {6.5, 2.5}, {-1, 2.5}, {-1, 6}}), colour,
        colour.darker(150));
  p.restore();
}

void Triangle(QPainter& p, bool right, const QColor& colour) {
  // The two forms mirror each other about x = 8, where 13.5 becomes 2.5 and 4 becomes 12.
  const qreal tip = right ? 13.5 : 2.5;
  const qreal base = right ? 4 : 12;
  Shape(p, QPolygonF({{base, 2.5}, {tip, 8}, {base, 13.5}}), colour, colour.darker(150));
}

void Floppy(QPainter& p) {
  Shape(p, QPolygonF({{1.5, 1.5}, {12.5, 1.5}, {14.5, 3.5}, {14.5, 14.5}, {1.5, 14.5}}), kArrowBlue,
        kArrowBlue.darker(170));
  p.setPen(Qt::NoPen);
  p.setBrush(kPaper);
  p.drawRect(QRectF(4, 2, 8, 5));
  p.setBrush(QColor(200, 200, 200));
  p.drawRect(QRectF(4.5, 9.5, 7, 5));
  p.setBrush(kOutline);
  p.drawRect(QRectF(9, 2.5, 2, 3.5));
}

void Pages(QPainter& p) {
  Page(p, 1.5, 0.5, 9.5, 10.5);
  Page(p, 6.5, 5.5, 14.5, 15.5);
}

void Scissors(QPainter& p) {
  p.setPen(Outline(kMetal, 1.5));
  p.drawLine(QPointF(4, 1.5), QPointF(10.5, 11));
  p.drawLine(QPointF(12, 1.5), QPointF(5.5, 11));
  p.setPen(Outline(kDeleteRed, 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(4.5, 12.5), 2.3, 2.3);
  p.drawEllipse(QPointF(11.5, 12.5), 2.3, 2.3);
}

void Clipboard(QPainter& p) {
  Shape(p, QPolygonF(QRectF(2, 2, 10, 13)), QColor(185, 130, 70), QColor(120, 80, 40));
  p.setPen(Outline());
  p.setBrush(kMetal);
  p.drawRect(QRectF(5, 0.5, 4, 3));
  Page(p, 7.5, 5.5, 15, 15.5);
}

void Cross(QPainter& p) {
  p.setPen(Outline(kDeleteRed, 3));
  p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
  p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
}

void Gear(QPainter& p) {
  QPainterPath gear;
  constexpr int kTeeth = 8;
  for (int i = 0; i < kTeeth * 2; ++i) {
    // Sixteen points, 22.5 degrees apart, alternate between the tip and root radius and give eight
    // teeth.
    const qreal radius = i % 2 == 0 ? 7.2 : 5.2;
    const qreal angle = i * std::numbers::pi / kTeeth;
    const QPointF at(8 + radius * std::cos(angle), 8 + radius * std::sin(angle));
    if (i == 0) {
      gear.moveTo(at);
    } else {
      gear.lineTo(at);
    }
  }
  gear.closeSubpath();
  gear.addEllipse(QPointF(8, 8), 2.2, 2.2);
  // Odd-even filling leaves the inner circle empty, so the hub is a see-through hole.
  gear.setFillRule(Qt::OddEvenFill);
  p.setPen(Outline(kOutline));
  p.setBrush(kMetal);
  p.drawPath(gear);
}

void PropertiesSheet(QPainter& p) {
  Page(p);
  p.setPen(Outline(kOutline, 1));
  for (qreal y : {6.5, 9.0, 11.5}) p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
  p.setPen(Outline(kArrowBlue, 1.2));
  p.drawLine(QPointF(5.5, 4), QPointF(8, 4));
}

void Monitor(QPainter& p) {
  Shape(p, QPolygonF(QRectF(0.5, 1.5, 15, 10.5)), QColor(60, 60, 70));
  Landscape(p, QRectF(2, 3, 12, 7.5));
  Shape(p, QPolygonF({{6, 12}, {10, 12}, {11, 14.5}, {5, 14.5}}), kMetal);
}

// A question mark in a blue disc.
void Question(QPainter& p) {
  p.setPen(Outline(kArrowBlue.darker(150)));
  p.setBrush(kArrowBlue);
  p.drawEllipse(QPointF(8, 8), 7, 7);
  p.setPen(Outline(kPaper, 1.8));
  p.setBrush(Qt::NoBrush);
  QPainterPath mark;
  mark.moveTo(5.6, 6);
  // Starts at the left of the circle and runs 250 degrees clockwise over the top, ending at -70
  // degrees, just right of the bottom.
  mark.arcTo(QRectF(5.6, 3.3, 4.8, 4.8), 180, -250);
  mark.lineTo(8, 9.2);
  p.drawPath(mark);
  p.setPen(Qt::NoPen);
  p.setBrush(kPaper);
  p.drawEllipse(QPointF(8, 11.8), 1.1, 1.1);
}

// Folder with an arrow up: the parent folder.
void FolderUp(QPainter& p) {
  Folder(p, false);
  p.save();
  // The scaled arrow's centre lands at 8 * 0.65 + 3 = 8.2 across and 8 * 0.65 - 1 = 4.2 down, over
  // the upper part of the folder.
  p.translate(3, -1);
  p.scale(0.65, 0.65);
  Arrow(p, 90, kArrowGreen);
  p.restore();
}

void Thumbnails(QPainter& p) {
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 2; ++column) {
      // Tiles of 6.5 units stand 7.5 apart, at 1 and 8.5, which leaves a gap of one unit.
      Shape(p, QPolygonF(QRectF(1 + column * 7.5, 1 + row * 7.5, 6.5, 6.5)), kPaper);
      Landscape(p, QRectF(2 + column * 7.5, 2 + row * 7.5, 4.5, 4.5));
    }
  }
}

void SlideShow(QPainter& p) {
  Shape(p, QPolygonF(QRectF(1, 2, 14, 11)), kPaper);
  Landscape(p, QRectF(2.5, 3.5, 11, 8));
  Shape(p, QPolygonF({{6, 5}, {11, 7.5}, {6, 10}}), kPaper, kOutline);
}

void Magnifier(QPainter& p, int sign) {
  p.setPen(Outline(kOutline, 2));
  // The handle begins where the lens ends: 6.5 + 5 * 0.707 is about 10.04 along the diagonal.
  p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
  p.setPen(Outline(kOutline, 1.2));
  p.setBrush(QColor(220, 235, 255));
  p.drawEllipse(QPointF(6.5, 6.5), 5, 5);
  p.setPen(Outline(kOutline, 1.5));
  // The bar serves both minus and plus; 0 leaves the lens empty.
  if (sign != 0) p.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
  if (sign > 0) p.drawLine(QPointF(6.5, 4), QPointF(6.5, 9));
}

// A curved arrow turning clockwise (or back, for Restore).
void TurnArrow(QPainter& p, bool back, const QColor& colour) {
  p.save();
  if (back) {
    // Mirrors about x = 8: a point at 14.5 comes out at 16 - 14.5 = 1.5.
    p.translate(16, 0);
    p.scale(-1, 1);
  }
  p.setPen(Outline(colour, 2));
  p.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, and a negative span runs clockwise.
  p.drawArc(QRectF(2.5, 3, 10, 10), 200 * 16, -250 * 16);
  p.setPen(Outline(colour.darker(140)));
  p.setBrush(colour);
  p.drawPolygon(QPolygonF({{9.5, 1.5}, {14.5, 3.5}, {10.5, 7.5}}));
  p.restore();
}

void Mirror(QPainter& p) {
  Shape(p, QPolygonF({{7, 2}, {7, 14}, {1, 14}}), kArrowBlue, kArrowBlue.darker(150));
  Shape(p, QPolygonF({{9, 2}, {9, 14}, {15, 14}}), kPaper);
  p.setPen(QPen(kOutline, 1, Qt::DashLine));
  p.drawLine(QPointF(8, 0.5), QPointF(8, 15.5));
}

void Negative(QPainter& p) {
  p.setPen(Outline());
  p.setBrush(kPaper);
  p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
  p.setBrush(QColor(0, 0, 0));
  // From 90 degrees the pie runs 180 degrees counter-clockwise, so the left half turns black.
  p.drawPie(QRectF(1.5, 1.5, 13, 13), 90 * 16, 180 * 16);
}

void GrayScale(QPainter& p) {
  for (int i = 0; i < 4; ++i) {
    const int level = 40 + i * 60;
    Shape(p, QPolygonF(QRectF(1 + i * 3.5, 3, 3.5, 10)), QColor(level, level, level));
  }
}

void Colours(QPainter& p) {
  p.setPen(Qt::NoPen);
  // Multiplying darkens the places where discs overlap: red (255, 80, 80) with green (80, 220, 80)
  // gives about (80, 69, 25).
  p.setCompositionMode(QPainter::CompositionMode_Multiply);
  p.setBrush(QColor(255, 80, 80));
  p.drawEllipse(QPointF(8, 5.5), 4.5, 4.5);
  p.setBrush(QColor(80, 220, 80));
  p.drawEllipse(QPointF(5, 10.5), 4.5, 4.5);
  p.setBrush(QColor(80, 120, 255));
  p.drawEllipse(QPointF(11, 10.5), 4.5, 4.5);
  // The usual mode is put back for whatever is painted next.
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void Sun(QPainter& p) {
  p.setPen(Outline(kSun.darker(130), 1.3));
  for (int i = 0; i < 8; ++i) {
    // Restoring after each ray keeps the turns from adding up.
    p.save();
    p.translate(8, 8);
    p.rotate(i * 45);
    p.drawLine(QPointF(4.5, 0), QPointF(7, 0));
    p.restore();
  }
  p.setBrush(kSun);
  p.drawEllipse(QPointF(8, 8), 3.5, 3.5);
}

// The program's icon: an album with a photograph on its cover.
void AlbumCover(QPainter& p) {
  Shape(p, QPolygonF(QRectF(2, 0.5, 12.5, 15)), QColor(150, 40, 50), QColor(90, 20, 30));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(110, 25, 35));
  p.drawRect(QRectF(2.5, 1, 2, 14));
  Shape(p, QPolygonF(QRectF(5.5, 4, 8, 7)), kPaper);
  Landscape(p, QRectF(6.5, 5, 6, 5));
}

// A disabled button's image: its picture in light grey, half transparent.
void Grayed(QPainter& p, const Drawing& draw) {
  // The picture is painted apart at the small size, so this suits only entries listed with
  // kSmallIconSize.
  const QImage full = Draw(kSmallIconSize, draw);
  QImage gray(full.size(), QImage::Format_ARGB32);
  for (int y = 0; y < full.height(); ++y) {
    for (int x = 0; x < full.width(); ++x) {
      const QColor colour = full.pixelColor(x, y);
      // Black gives 128 and white 128 + 127 = 255, so what remains is light.
      const int level = 128 + qGray(colour.rgb()) / 2;
      gray.setPixelColor(x, y, QColor(level, level, level, colour.alpha() / 2));
    }
  }
  p.save();
  // The finished image is already in pixels; under the grid's scale it would be scaled a second
  // time.
  p.resetTransform();
  p.drawImage(0, 0, gray);
  p.restore();
}

// The disabled images lie in their own range of ids, below the commands.
constexpr UINT kDisabledImageOffset = 0x4000;
// For a command 0x8003 the id is 0x4003. The command must not lie below the offset, or the
// unsigned difference wraps around.
UINT DisabledImageId(UINT command) {
  return command - kDisabledImageOffset;
}

struct Picture {
  UINT id;
  int size;
  Drawing draw;
};

// Only lists the drawings; IconTables calls Draw on each of them.
std::vector<Picture> AllPictures() {
  std::vector<Picture> pictures = {
      {kIconAlbum, kLargeIconSize, AlbumCover},
      {kIconSaveAs, kSmallIconSize, Floppy},
      {kIconOptions, kSmallIconSize, Gear},
      {kIconFolder, kLargeIconSize, [](QPainter& p) { Folder(p, false); }},
      {kIconFolderOpen, kLargeIconSize, [](QPainter& p) { Folder(p, true); }},
      {kIconBmp, kSmallIconSize,
       KindPage(QColor(40, 90, 190), [](QPainter& p) { Landscape(p, QRectF(4, 3.5, 8, 7.5)); })},
      {kIconJpeg, kSmallIconSize,
       KindPage(QColor(220, 120, 30), [](QPainter& p) { Landscape(p, QRectF(4, 3.5, 8, 7.5)); })},
      {kIconTiff, kSmallIconSize,
       KindPage(QColor(40, 150, 60),
                [](QPainter& p) {
                  // Pages of a multi-page picture.
                  Shape(p, QPolygonF(QRectF(5.5, 3.5, 6, 5)), kSky, kOutline);
                  Shape(p, QPolygonF(QRectF(4.5, 5.5, 6, 5)), kHill, kOutline);
                })},
      {kIconPcx, kSmallIconSize,
       KindPage(QColor(150, 60, 170),
                [](QPainter& p) {
                  // A painted picture: a brush over the canvas.
                  Landscape(p, QRectF(4, 3.5, 8, 7.5));
                  p.setPen(Outline(QColor(150, 60, 170), 1.6));
                  p.drawLine(QPointF(5, 10), QPointF(11, 4));
                })},
  };
  // The toolbar images, under their buttons' commands.
  const std::pair<UINT, Drawing> toolbar[] = {
      {kCmdBack, [](QPainter& p) { Arrow(p, 0, kArrowGreen); }},
      {kCmdNext, [](QPainter& p) { Arrow(p, 180, kArrowGreen); }},
      {kCmdUp, FolderUp},
      {kCmdSaveAs, Floppy},
      {kCmdCopy, Pages},
      {kCmdCut, Scissors},
      {kCmdPaste, Clipboard},
      {kCmdDelete, Cross},
      {kCmdOptions, Gear},
      {kCmdProperties, PropertiesSheet},
      {kCmdWallpaper, Monitor},
      {kCmdAbout, Question},
      {kCmdBrowser, Thumbnails},
      {kCmdViewerSaveAs, Floppy},
      {kCmdPrevious, [](QPainter& p) { Triangle(p, false, kArrowBlue); }},
      {kCmdNextPicture, [](QPainter& p) { Triangle(p, true, kArrowBlue); }},
      {kCmdSlideShow, SlideShow},
      {kCmdZoomOut, [](QPainter& p) { Magnifier(p, -1); }},
      {kCmdZoomIn, [](QPainter& p) { Magnifier(p, 1); }},
      {kCmdZoomButton, [](QPainter& p) { Magnifier(p, 0); }},
      {kCmdRotateButton, [](QPainter& p) { TurnArrow(p, false, kArrowBlue); }},
      {kCmdMirrorButton, Mirror},
      {kCmdNegative, Negative},
      {kCmdGray, GrayScale},
      {kCmdColor, Colours},
      {kCmdBrightness, Sun},
      {kCmdRestore, [](QPainter& p) { TurnArrow(p, true, kArrowGreen); }},
      {kCmdViewerProperties, PropertiesSheet},
      {kCmdViewerOptions, Gear},
  };
  for (const auto& [command, draw] : toolbar) {
    pictures.push_back({command, kSmallIconSize, draw});
    // The init capture copies the drawing, since toolbar is local and gone when the lambda runs.
    pictures.push_back({DisabledImageId(command), kSmallIconSize, [draw = draw](QPainter& p) { Grayed(p, draw); }});
  }
  return pictures;
}

std::vector<zun::ui::LanguageResources> IconTables() {
  zun::ui::ResourceTable table;
  for (const Picture& picture : AllPictures()) {
    table.icons.emplace_back(picture.id, zun::ui::IconResource(Draw(picture.size, picture.draw)));
  }
  // The pictures hold no text: one table serves every language.
  return {{LANG_NEUTRAL, std::move(table)}};
}

const zun::ui::ResourceRegistrar kIcons(zun::win::ThisModule(), IconTables());

}  // namespace

UINT KindIconId(PictureKind kind) {
  // There is no default, so a compiler can warn about a kind that is missing here.
  switch (kind) {
    case PictureKind::Bmp:
      return kIconBmp;
    case PictureKind::Jpeg:
      return kIconJpeg;
    case PictureKind::Folder:
      return kIconFolder;
    case PictureKind::Tiff:
      return kIconTiff;
    case PictureKind::Pcx:
      return kIconPcx;
    case PictureKind::None:
      break;
  }
  // 0 stands for no icon, and AlbumIcon turns it into a null handle.
  return 0;
}

HICON AlbumIcon(UINT id) {
  return id == 0 ? nullptr : LoadIcon(zun::win::ThisModule(), MAKEINTRESOURCE(static_cast<int>(id)));
}

HICON ToolbarImage(UINT command, bool enabled) {
  // An id up to the offset has no disabled twin: 0x4000 would give 0, and lower ones would wrap.
  if (command <= kDisabledImageOffset) return nullptr;
  return AlbumIcon(enabled ? command : DisabledImageId(command));
}

}  // namespace zun::album
