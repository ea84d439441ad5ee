/*
 * Reads bitmaps and Windows metafiles from a file or memory and turns them into images, within
 * limits on size and work. PictureReader looks at the first bytes: a metafile is split into
 * records and given a frame, anything else goes to QImageReader. A bitmap is decoded on reading,
 * while a metafile is kept as records and drawn when render or image asks for it. renderDocument
 * then builds the transform from logical to device coordinates, and MetafilePlayer plays the
 * records in order, charging each to a budget so that a costly file stops early.
 */
#include "picture.h"

#include "data/engine_error.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <queue>
#include <vector>

namespace caselore {

using namespace picture_limits;

// The figures are part of the text, so a change to the limits has to be repeated here.
const QString PictureTooLargeMessage = QStringLiteral(
    "PICTURE TOO LARGE TO SHOW\r\r"
    "BITMAPS: AT MOST 67,108,864 PIXELS (8192 x 8192), 256 MB\r"
    "METAFILES: AT MOST 200,000 RECORDS, 16 MB AND LIMITED DRAWING WORK");

namespace {

// The first four bytes of a placeable metafile, which carries a 22-byte header with bounds and
// units per inch in front of the standard one.
constexpr quint32 PlaceableKey = 0x9AC6CDD7u;

// Costs in the units of MetafileRender::work (about one pixel written each).
constexpr qint64 RecordCost = 50;
// Charged for each shape, text or image wherever it lies, so a flood of tiny or off-picture shapes
// still uses up the budget.
constexpr qint64 OperationCost = 2000;
constexpr qint64 DashCost = 20;
// Qt strokes each dash of a wide dashed pen as its own shape, at a cost growing with the
// square of the width, and far faster without antialiasing, which such wide dashes do
// not need.
constexpr double WideDashAntialiasedCost = 700;
constexpr double WideDashCost = 4;
constexpr double AntialiasedDashMaxWidth = 32;
// The antialiasing charge per row is the square of the crossings times CrossingCost: 2 crossings
// cost 200, 8 cost 3200. Above 8 the shape is drawn without antialiasing and without that charge.
constexpr double MaxAntialiasedCrossings = 8;
constexpr double CrossingCost = 50;
constexpr double EdgeRowCost = 40; // sorting the edges that cross each row
constexpr qint64 GlyphCost = 2000;
constexpr int CancelCheckEvery = 64;

// Outside 0x80 to 0x9F a byte equals its Unicode code point; inside, the table gives it, so 0x80
// becomes U+20AC. Bytes without a character map to the control code of the same number. Decoding
// ends at the first zero byte, which is how the fixed-length face name in a font record is cut to
// size.
QString decodeWindows1252(const QByteArray &bytes)
{
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0)
            break;
        out += (c >= 0x80 && c < 0xA0) ? QChar(high[c - 0x80]) : QChar(c);
    }
    return out;
}

// Bounded little-endian reads over one record's parameters.
class Params {
public:
    // Holds a pointer into the metafile's data and no copy, so it is valid while that buffer
    // lives. Positions count in 16-bit words; an odd last byte belongs to no word.
    Params(const uchar *data, qsizetype bytes) : m_data(data), m_bytes(bytes) {}
    qsizetype words() const { return m_bytes / 2; }
    bool has(qsizetype word) const { return word >= 0 && word < words(); }
    // A word past the end reads as 0, so a record that is too short is played with zeros in place
    // of its missing values.
    qint16 s16(qsizetype word) const { return has(word) ? qFromLittleEndian<qint16>(m_data + word * 2) : 0; }
    quint16 u16(qsizetype word) const { return has(word) ? qFromLittleEndian<quint16>(m_data + word * 2) : 0; }
    quint32 u32(qsizetype word) const
    {
        // Testing the higher word covers both halves of the value.
        return has(word + 1) ? qFromLittleEndian<quint32>(m_data + word * 2) : 0;
    }
    QColor colour(qsizetype word) const
    {
        const quint32 ref = u32(word);
        // Red is in the lowest byte: 0x00FF8000 gives red 0, green 0x80, blue 0xFF.
        return QColor(ref & 0xff, (ref >> 8) & 0xff, (ref >> 16) & 0xff);
    }
    QByteArray bytes(qsizetype byteOffset, qsizetype count) const
    {
        // Compares with the bytes left instead of adding offset and count, so a huge count cannot
        // overflow the test. The result is a copy.
        if (byteOffset < 0 || count < 0 || byteOffset > m_bytes || count > m_bytes - byteOffset)
            return {};
        return QByteArray(reinterpret_cast<const char *>(m_data + byteOffset), count);
    }
    qsizetype byteSize() const { return m_bytes; }

private:
    const uchar *m_data;
    qsizetype m_bytes;
};

// One slot of the metafile's object table. The kind says which fields count; Other marks an object
// that is not drawn but still holds its number.
struct GdiObject {
    enum Kind { Empty, Pen, Brush, Font, Other } kind = Empty;
    QPen pen;
    QBrush brush;
    int fontHeight = 0;
    int fontWeight = 400;
    bool italic = false;
    bool underline = false;
    QString face;
    int escapement = 0;
};

// The drawing state that SAVEDC stores and RESTOREDC brings back. The pen, brush and font are
// copies, not table numbers, so deleting an object leaves the selected one in use.
struct State {
    QPen pen{Qt::black, 0};
    QBrush brush{Qt::white};
    GdiObject font;
    QColor textColour = Qt::black;
    QColor backColour = Qt::white;
    bool opaqueBackground = true;
    int textAlign = 0;
    Qt::FillRule fill = Qt::OddEvenFill;
    QPointF position;
    QPointF windowOrg{0, 0};
    QSizeF windowExt{0, 0};
};

struct Record {
    quint16 function;
    Params params;
};

// Word 0 is the style, word 1 the width and words 3 and 4 the colour; word 2 is the unused half of
// the width's point. A style without a case is drawn solid.
QPen makePen(const Params &p)
{
    const quint16 style = p.u16(0);
    const int width = p.s16(1);
    QPen pen(p.colour(3), std::max(0, width));
    switch (style & 0x0f) {
    case 1: pen.setStyle(Qt::DashLine); break;
    case 2: pen.setStyle(Qt::DotLine); break;
    case 3: pen.setStyle(Qt::DashDotLine); break;
    case 4: pen.setStyle(Qt::DashDotDotLine); break;
    case 5: pen.setStyle(Qt::NoPen); break;
    default: pen.setStyle(Qt::SolidLine); break;
    }
    // A width of 0 or 1, or a negative one, is a hairline: a cosmetic pen is not scaled with the
    // picture.
    if (width <= 1)
        pen.setCosmetic(true);
    return pen;
}

// Style 1 is hollow and style 2 hatched, with the hatch number in word 3; a hatch above 5 and the
// remaining styles give a solid fill.
QBrush makeBrush(const Params &p)
{
    const quint16 style = p.u16(0);
    const QColor colour = p.colour(1);
    if (style == 1)
        return Qt::NoBrush;
    if (style == 2) {
        static const Qt::BrushStyle hatches[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                 Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        const quint16 hatch = p.u16(3);
        return QBrush(colour, hatch < 6 ? hatches[hatch] : Qt::SolidPattern);
    }
    return QBrush(colour);
}

QImage dibImage(const Params &p, qsizetype byteOffset)
{
    const QByteArray dib = p.bytes(byteOffset, p.byteSize() - byteOffset);
    // 40 bytes is the size of the usual information header, and it makes the fixed reads below, up
    // to byte 36, stay inside the data.
    if (dib.size() < 40)
        return {};
    // A bitmap file header in front of the device-independent bitmap lets Qt read it.
    const quint32 headerSize = qFromLittleEndian<quint32>(dib.constData());
    const quint16 bitCount = qFromLittleEndian<quint16>(dib.constData() + 14);
    quint32 colours = headerSize >= 36 ? qFromLittleEndian<quint32>(dib.constData() + 32) : 0;
    // A colour count of 0 means a full table: with 4 bits and a 40-byte header there are 16
    // colours of 4 bytes, so the pixels begin at 14 + 40 + 64 = 118.
    if (colours == 0 && bitCount <= 8)
        colours = 1u << bitCount;
    // Worked out in 64 bits, so that a very large header size or colour count cannot wrap round
    // and pass the check below.
    const quint64 bitsOffset = 14ull + headerSize + static_cast<quint64>(colours) * 4;
    if (headerSize < 12 || bitsOffset > static_cast<quint64>(dib.size()) + 14)
        return {};
    QByteArray file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    qToLittleEndian<quint32>(static_cast<quint32>(dib.size() + 14), reinterpret_cast<uchar *>(file.data()) + 2);
    qToLittleEndian<quint32>(static_cast<quint32>(bitsOffset), reinterpret_cast<uchar *>(file.data()) + 10);
    file += dib;
    QBuffer buffer(&file);
    QImageReader reader(&buffer, "BMP");
    // The size comes from the header, so an oversized bitmap is refused before its pixels are
    // decoded.
    const QSize size = reader.size();
    if (!size.isValid() || static_cast<qint64>(size.width()) * size.height() > MaxEmbeddedBitmapPixels)
        return {};
    return reader.read();
}

enum class Walk { Whole, NotAMetafile, Truncated, TooManyRecords };

// Walks the records of metafile data up to its end record.
Walk walkRecords(const QByteArray &data, int *objectCount, QRectF *placeable, int *unitsPerInch,
                 std::vector<Record> *records)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    qsizetype offset = 0;
    // The bounds lie at bytes 6 to 13 and the units per inch at 14. Normalizing puts bounds with
    // swapped sides in order. Without this header both outputs keep the caller's values.
    if (data.size() >= 22 && qFromLittleEndian<quint32>(bytes) == PlaceableKey) {
        const auto left = qFromLittleEndian<qint16>(bytes + 6);
        const auto top = qFromLittleEndian<qint16>(bytes + 8);
        const auto right = qFromLittleEndian<qint16>(bytes + 10);
        const auto bottom = qFromLittleEndian<qint16>(bytes + 12);
        *unitsPerInch = qFromLittleEndian<quint16>(bytes + 14);
        *placeable = QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
        offset = 22;
    }
    // After a placeable header, missing data means a cut-off metafile; without one there is
    // nothing to show that it was a metafile.
    if (data.size() < offset + 18)
        return offset ? Walk::Truncated : Walk::NotAMetafile;
    const quint16 type = qFromLittleEndian<quint16>(bytes + offset);
    const quint16 headerWords = qFromLittleEndian<quint16>(bytes + offset + 2);
    const quint16 version = qFromLittleEndian<quint16>(bytes + offset + 4);
    // The standard header is 9 words, the 18 bytes skipped below, with type 1 or 2 and one of two
    // version numbers.
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0300 && version != 0x0100))
        return Walk::NotAMetafile;
    *objectCount = std::min<int>(qFromLittleEndian<quint16>(bytes + offset + 10), MaxMetafileObjects);
    offset += 18;
    while (offset + 6 <= data.size()) {
        const quint32 sizeWords = qFromLittleEndian<quint32>(bytes + offset);
        const quint16 function = qFromLittleEndian<quint16>(bytes + offset + 4);
        // The end record is recognised before its size is looked at, and whatever follows it is
        // ignored.
        if (function == 0x0000)
            return Walk::Whole;
        // The size counts words, including the 3 of the record's own size and function. A size of
        // 0 would leave the loop on the same record for ever, and 1 or 2 would give the parameters
        // a negative length. With 100 bytes left, a record may have at most 50 words.
        if (sizeWords < 3 || sizeWords > static_cast<quint32>((data.size() - offset) / 2))
            return Walk::Truncated; // a record running past the end of the data
        if (static_cast<int>(records->size()) >= MaxMetafileRecords)
            return Walk::TooManyRecords;
        // A size of 5 words is 10 bytes: 6 of header and 4 of parameters, the two coordinates of a
        // LINETO.
        records->push_back(Record{function, Params(bytes + offset + 6, static_cast<qsizetype>(sizeWords) * 2 - 6)});
        offset += static_cast<qsizetype>(sizeWords) * 2;
    }
    return Walk::Truncated; // the data ends before the end record
}

// The logical points a drawing record reaches, for the frame of a file that gives none.
void addReach(const Record &r, QRectF *bounds)
{
    const Params &p = r.params;
    // A point is added as a rectangle of 1 by 1, because uniting with an empty one would leave the
    // bounds unchanged. Text and pen widths do not add to the reach.
    auto add = [bounds](qint16 x, qint16 y) { *bounds |= QRectF(QPointF(x, y), QSizeF(1, 1)); };
    auto addRect = [&](qsizetype first) { // bottom, right, top, left
        add(p.s16(first + 3), p.s16(first + 2));
        add(p.s16(first + 1), p.s16(first));
    };
    switch (r.function) {
    case 0x0213: case 0x0214: add(p.s16(1), p.s16(0)); break;          // LINETO, MOVETO
    case 0x041B: case 0x0418: addRect(0); break;                        // RECTANGLE, ELLIPSE
    case 0x061C: addRect(2); break;                                     // ROUNDRECT
    case 0x0817: case 0x081A: case 0x0830: addRect(4); break;           // ARC, PIE, CHORD
    case 0x0324: case 0x0325: {                                         // POLYGON, POLYLINE
        // Limits the count to the points the record really holds: 7 words leave room for 3,
        // whatever the count says.
        const int count = std::clamp<int>(p.s16(0), 0, static_cast<int>((p.words() - 1) / 2));
        for (int i = 0; i < count; ++i)
            add(p.s16(1 + i * 2), p.s16(2 + i * 2));
        break;
    }
    // Word 0 is the number of polygons, then comes one point count for each, then the points. The
    // bounds need no division into polygons, so the point counts are skipped.
    case 0x0538: {                                                      // POLYPOLYGON
        const int polygons = std::max<int>(0, p.s16(0));
        if (!p.has(polygons))
            break;
        for (qsizetype w = 1 + polygons; w + 1 < p.words(); w += 2)
            add(p.s16(w), p.s16(w + 1));
        break;
    }
    // Image records keep the destination as y, x, height, width from high word to low, so the
    // opposite corner is the position plus the size.
    case 0x0F43: add(p.s16(10), p.s16(9)); add(p.s16(10) + p.s16(8), p.s16(9) + p.s16(7)); break;
    case 0x0B41: add(p.s16(9), p.s16(8)); add(p.s16(9) + p.s16(7), p.s16(8) + p.s16(6)); break;
    case 0x0940: add(p.s16(7), p.s16(6)); add(p.s16(7) + p.s16(5), p.s16(6) + p.s16(4)); break;
    default: break;
    }
}

} // namespace

// A checked metafile: its data, the records in it and the frame it is drawn in.
struct MetafileDocument {
    // The records point into this buffer, so it must stay unchanged for as long as they are used.
    QByteArray data;
    std::vector<Record> records;
    int objects = 1;
    QRectF frame;  // the logical rectangle the picture shows
    QRectF window; // the logical window the records draw in, mapped onto the frame
    QSize naturalSize;
};

namespace {

// Checks metafile data and finds its frame; the error when it cannot be drawn.
PictureError parseMetafile(const QByteArray &data, std::shared_ptr<MetafileDocument> *out)
{
    auto doc = std::make_shared<MetafileDocument>();
    doc->data = data;
    QRectF placeable;
    int unitsPerInch = 0;
    switch (walkRecords(doc->data, &doc->objects, &placeable, &unitsPerInch, &doc->records)) {
    case Walk::Whole: break;
    case Walk::TooManyRecords: return PictureError::TooLarge;
    case Walk::NotAMetafile:
    case Walk::Truncated: return PictureError::NotAPicture;
    }
    // A header may state no objects; the player still gets a table of one slot.
    doc->objects = std::max(doc->objects, 1);
    // The frame: the placeable bounds, else the window the records set, else the
    // extent of what is drawn.
    QPointF org;
    std::optional<QSizeF> ext;
    // The last window origin and the last extent in the file count for the whole picture. An
    // extent with a zero side is passed over, as the scale would divide by it.
    for (const Record &r : doc->records) {
        if (r.function == 0x020B)
            org = QPointF(r.params.s16(1), r.params.s16(0));
        else if (r.function == 0x020C && r.params.s16(0) != 0 && r.params.s16(1) != 0)
            ext = QSizeF(r.params.s16(1), r.params.s16(0));
    }
    if (!placeable.isEmpty()) {
        doc->frame = placeable;
    } else if (ext) {
        doc->frame = QRectF(org, *ext);
    } else {
        QRectF bounds;
        for (const Record &r : doc->records)
            addReach(r, &bounds);
        doc->frame = bounds;
    }
    // Compared with zero and not tested for being positive: a window extent may be negative, as
    // when the y axis points up, and the transform then flips the drawing.
    if (doc->frame.width() == 0 || doc->frame.height() == 0)
        return PictureError::NotAPicture; // nothing to show
    // Differs from the frame when the file has both placeable bounds and a window of its own.
    doc->window = (!placeable.isEmpty() && ext) ? QRectF(org, *ext) : doc->frame;
    QSizeF pixels(std::abs(doc->frame.width()), std::abs(doc->frame.height()));
    // At 96 pixels an inch, a frame of 1440 by 720 with 1440 units per inch becomes 96 by 48
    // pixels. Without units, one logical unit is one pixel.
    if (unitsPerInch > 0)
        pixels *= 96.0 / unitsPerInch;
    QSize size = pixels.toSize().expandedTo(QSize(16, 16));
    if (size.width() > MaxRenderSide || size.height() > MaxRenderSide)
        size = size.scaled(MaxRenderSide, MaxRenderSide, Qt::KeepAspectRatio);
    // Scaling down a very long, thin picture can round its short side to 0.
    doc->naturalSize = size.expandedTo(QSize(1, 1));
    *out = std::move(doc);
    return PictureError::None;
}

// Plays the records onto a painter, charging each one against the work budget.
class MetafilePlayer {
public:
    MetafilePlayer(QPainter &painter, QTransform toDevice, QSize device, int objects, qint64 budget)
        : m_painter(painter), m_toDevice(std::move(toDevice)), m_device(QPointF(0, 0), QSizeF(device)),
          m_objects(static_cast<size_t>(objects)), m_budget(budget)
    {
        // A pen is as wide on the device as along the axis the picture is stretched most.
        m_scale = std::max(std::hypot(m_toDevice.m11(), m_toDevice.m12()), std::hypot(m_toDevice.m21(), m_toDevice.m22()));
        // Records name an object by the slot it got on creation, the lowest one free at that time.
        // The numbers must be given out in the same way here, or later selections would pick other
        // objects.
        for (int i = 0; i < objects; ++i)
            m_free.push(i);
        m_painter.setTransform(m_toDevice);
        // Needs m_scale, set above, to limit the pen's width.
        applyPen();
        applyBrush();
    }

    qint64 work() const { return m_work; }
    bool stopped() const { return m_stopped; }

    // False when the budget stops the drawing.
    bool play(const Record &r)
    {
        // Taken for records that draw nothing too, so a long run of state changes also counts
        // against the budget.
        if (!spend(RecordCost))
            return false;
        const Params &p = r.params;
        switch (r.function) {
        case 0x0201: m_state.backColour = p.colour(0); break;                      // SETBKCOLOR
        case 0x0102: m_state.opaqueBackground = p.u16(0) == 2; break;              // SETBKMODE
        case 0x0209: m_state.textColour = p.colour(0); break;                      // SETTEXTCOLOR
        case 0x012E: m_state.textAlign = p.u16(0); break;                          // SETTEXTALIGN
        case 0x0106: m_state.fill = p.u16(0) == 2 ? Qt::WindingFill : Qt::OddEvenFill; break;
        // Parameters are stored last argument first, so y comes before x in the position records;
        // polygon points keep x before y.
        case 0x0214: m_state.position = QPointF(p.s16(1), p.s16(0)); break;        // MOVETO
        case 0x0213: {                                                             // LINETO
            const QPointF to(p.s16(1), p.s16(0));
            const QLineF line(m_toDevice.map(m_state.position), m_toDevice.map(to));
            // A line has no inside, so it is charged without a fill.
            if (!charge(QRectF(line.p1(), line.p2()).normalized(), line.length(), false))
                return false;
            m_painter.drawLine(m_state.position, to);
            m_state.position = to;
            break;
        }
        case 0x041B:                                                               // RECTANGLE
        case 0x0418: {                                                             // ELLIPSE
            const QRectF rect = rectAt(p, 0);
            if (!chargeRect(rect))
                return false;
            if (r.function == 0x041B)
                m_painter.drawRect(rect);
            else
                m_painter.drawEllipse(rect);
            break;
        }
        case 0x061C: {                                                             // ROUNDRECT
            const QRectF rect = rectAt(p, 2);
            if (!chargeRect(rect))
                return false;
            // Words 1 and 0 give the width and height of the corner's whole ellipse;
            // drawRoundedRect wants the radii, which are half of that.
            m_painter.drawRoundedRect(rect, std::abs(p.s16(1)) / 2.0, std::abs(p.s16(0)) / 2.0, Qt::AbsoluteSize);
            break;
        }
        case 0x0324:                                                               // POLYGON
        case 0x0325: {                                                             // POLYLINE
            const QPolygonF polygon = points(p, 1, p.s16(0));
            const bool closed = r.function == 0x0324;
            if (!chargePolygon(polygon, closed, closed))
                return false;
            if (closed)
                m_painter.drawPolygon(polygon, m_state.fill);
            else
                m_painter.drawPolyline(polygon);
            break;
        }
        case 0x0538: return polyPolygon(p);                                        // POLYPOLYGON
        case 0x0817:                                                               // ARC
        case 0x081A:                                                               // PIE
        case 0x0830: return arc(r.function, p);                                    // CHORD
        case 0x0521: {                                                             // TEXTOUT
            const int count = std::max<int>(0, p.s16(0));
            // The text is padded to whole words and the position comes after it: 5 bytes take 3
            // words, 1 to 3, so y is word 4 and x word 5.
            const int padded = (count + 1) / 2;
            const QString text = decodeWindows1252(p.bytes(2, count));
            return drawText(QPointF(p.s16(2 + padded), p.s16(1 + padded)), text);
        }
        case 0x0A32: {                                                             // EXTTEXTOUT
            const int count = std::max<int>(0, p.s16(2));
            const quint16 options = p.u16(3);
            // Either of these option bits means that a rectangle of four words stands before the
            // text, moving it from byte 8 to byte 16. The rectangle is skipped.
            const qsizetype textOffset = (options & 0x0006) ? 16 : 8;
            return drawText(QPointF(p.s16(1), p.s16(0)), decodeWindows1252(p.bytes(textOffset, count)));
        }
        case 0x02FA: create(GdiObject{GdiObject::Pen, makePen(p), {}, 0, 400, false, false, {}, 0}); break;
        case 0x02FC: create(GdiObject{GdiObject::Brush, {}, makeBrush(p), 0, 400, false, false, {}, 0}); break;
        case 0x02FB: {                                                             // CREATEFONTINDIRECT
            GdiObject font;
            font.kind = GdiObject::Font;
            font.fontHeight = p.s16(0);
            font.escapement = p.s16(2);
            font.fontWeight = p.s16(4);
            // The words before hold height, width, escapement, orientation and weight, 10 bytes in
            // all. Eight single-byte attributes follow, italic and underline first, and then the
            // face name at byte 18.
            const QByteArray attributes = p.bytes(10, 8);
            font.italic = attributes.size() > 0 && attributes[0] != 0;
            font.underline = attributes.size() > 1 && attributes[1] != 0;
            font.face = decodeWindows1252(p.bytes(18, 32));
            create(font);
            break;
        }
        // Not drawn, but each takes a slot: without it the objects created later would get lower
        // numbers than the records use for them.
        case 0x00F7: case 0x01F9: case 0x0142: case 0x06FF:                       // palette, patterns, region
            create(GdiObject{GdiObject::Other, {}, {}, 0, 400, false, false, {}, 0});
            break;
        case 0x012D: select(p.u16(0)); break;                                      // SELECTOBJECT
        case 0x01F0:                                                               // DELETEOBJECT
            // Deleting a slot twice must not put it on the free list twice, or two later objects
            // would share one number.
            if (p.u16(0) < m_objects.size() && m_objects[p.u16(0)].kind != GdiObject::Empty) {
                m_objects[p.u16(0)] = GdiObject{};
                m_free.push(p.u16(0));
            }
            break;
        case 0x001E:                                                               // SAVEDC
            // Deeper nesting than any drawing program writes is not kept.
            if (static_cast<int>(m_saved.size()) < MaxSavedStates)
                m_saved.push_back(m_state);
            break;
        case 0x0127: restore(p.s16(0)); break;                                     // RESTOREDC
        case 0x0F43: {                                                             // STRETCHDIB
            // 22 is the length in bytes of the 11 parameter words in front of the bitmap. The two
            // cases below have 10 and 9 such words, so their bitmaps start at 20 and 18.
            const QRectF dest(p.s16(10), p.s16(9), p.s16(8), p.s16(7));
            return drawImage(dest, p, 22);
        }
        case 0x0B41: {                                                             // DIBSTRETCHBLT
            const QRectF dest(p.s16(9), p.s16(8), p.s16(7), p.s16(6));
            return drawImage(dest, p, 20);
        }
        case 0x0940: {                                                             // DIBBITBLT
            const QRectF dest(p.s16(7), p.s16(6), p.s16(5), p.s16(4));
            return drawImage(dest, p, 18);
        }
        default:
            break; // window and viewport records are applied before playing; others are not drawn
        }
        return true;
    }

private:
    bool spend(qint64 units)
    {
        // Refused before it is added, so m_work stays within the budget. The refusal travels back
        // as false through play, which ends the drawing.
        if (m_work + units > m_budget) {
            m_stopped = true;
            return false;
        }
        m_work += units;
        return true;
    }

    double clippedArea(const QRectF &device) const
    {
        const QRectF inside = device.normalized() & m_device;
        return inside.isValid() ? inside.width() * inside.height() : 0.0;
    }

    // The pen's width on the device, as the painter will draw it.
    double devicePenWidth() const
    {
        // Asks the painter and not m_state, because applyPen may have narrowed the pen and arc
        // sets one of its own for device space.
        const QPen &pen = m_painter.pen();
        if (pen.style() == Qt::NoPen)
            return 0;
        // A cosmetic pen's width is already in device pixels.
        return std::max(1.0, pen.isCosmetic() ? pen.widthF() : pen.widthF() * m_scale);
    }

    // Charges what one shape costs: its fill (every edge on every row it crosses, and the
    // pixels inside), its outline (as wide as the pen) and its dashes; false when the
    // budget is spent. `edgeRows` is the rows the shape's edges span together, for shapes
    // of many edges. Sets the antialiasing the shape is drawn with: Qt's antialiased
    // filling slows down with the square of the edges crossing one row, so a shape with
    // many of them (a spiky polygon, a tangle of lines) is drawn without it.
    bool charge(const QRectF &device, double deviceLength, bool filled, double edgeRows = -1)
    {
        const QRectF rows = device.normalized() & m_device;
        const double height = std::max(1.0, rows.height());
        // Two edges on each row, as for the left and right sides of a rectangle or an ellipse.
        if (edgeRows < 0)
            edgeRows = 2 * height;
        const double crossings = edgeRows / height;
        // Example: a filled rectangle of 100 by 50 with a solid 1-pixel pen, well inside the
        // picture. The operation costs 2000, its 100 edge rows 4000, the fill 5000, antialiasing
        // 50 * 2 * 2 * 50 = 10000 and the outline 2 * 300 = 600, together 21600.
        double cost = OperationCost + edgeRows * EdgeRowCost;
        if (filled && m_painter.brush().style() != Qt::NoBrush)
            cost += clippedArea(device);
        const double penWidth = devicePenWidth();
        const bool dashed = penWidth > 0 && m_painter.pen().style() != Qt::SolidLine;
        const bool antialiased = crossings <= MaxAntialiasedCrossings && (!dashed || penWidth <= AntialiasedDashMaxWidth);
        if (antialiased)
            cost += height * crossings * crossings * CrossingCost;
        if (penWidth > 0) {
            // An outline can touch no more pixels than the shape's box grown by the pen, so the
            // smaller figure is charged. A long tangle inside a small area is not charged for its
            // full length.
            const double reach = clippedArea(device.adjusted(-penWidth, -penWidth, penWidth, penWidth));
            cost += std::min(reach, (penWidth + 1) * deviceLength);
        }
        if (dashed) { // a dot is at least one pen width and one gap
            // A line of 1000 with a pen of 5 is taken as 100 dashes and costs 2000 for them.
            cost += deviceLength / (2 * penWidth) * DashCost;
            cost += penWidth * penWidth * (antialiased ? WideDashAntialiasedCost : WideDashCost);
        }
        // The cap keeps the cost within the range of qint64, where converting a larger double
        // would be undefined.
        if (!spend(static_cast<qint64>(std::min(cost, 4e18))))
            return false;
        // The setting stays on the painter, so each shape has to be drawn right after its own
        // charge.
        m_painter.setRenderHint(QPainter::Antialiasing, antialiased);
        return true;
    }

    // The rows the edges of a device polygon span, within the picture.
    double edgeRows(const QPolygonF &device, bool closed) const
    {
        double rows = 0;
        const qsizetype n = device.size();
        // A closed shape has one more edge, from the last point back to the first, which the
        // remainder below supplies. Each edge counts at least 1: a closed triangle with y values
        // 0, 10 and 0 gives 11 + 11 + 1 = 23.
        for (qsizetype i = 0; i + (closed ? 0 : 1) < n; ++i) {
            const double y0 = std::clamp(device[i].y(), 0.0, m_device.height());
            const double y1 = std::clamp(device[(i + 1) % n].y(), 0.0, m_device.height());
            rows += std::abs(y1 - y0) + 1;
        }
        return rows;
    }

    bool chargeRect(const QRectF &logical)
    {
        const QRectF device = m_toDevice.mapRect(logical);
        return charge(device, 2 * (device.width() + device.height()), true);
    }

    bool chargePolygon(const QPolygonF &logical, bool closed, bool filled)
    {
        const QPolygonF device = m_toDevice.map(logical);
        double length = 0;
        for (qsizetype i = 1; i < device.size(); ++i)
            length += QLineF(device[i - 1], device[i]).length();
        // With two points the way back is the same line and adds no length.
        if (closed && device.size() > 2)
            length += QLineF(device.last(), device.first()).length();
        return charge(device.boundingRect(), length, filled, edgeRows(device, closed));
    }

    static QRectF rectAt(const Params &p, qsizetype first)
    {
        // bottom, right, top, left
        return QRectF(QPointF(p.s16(first + 3), p.s16(first + 2)), QPointF(p.s16(first + 1), p.s16(first))).normalized();
    }

    static QPolygonF points(const Params &p, qsizetype firstWord, int count)
    {
        QPolygonF polygon;
        // All or nothing: 3 points from word 1 need word 6, and if the record ends before it the
        // polygon is empty and nothing is drawn.
        if (count <= 0 || !p.has(firstWord + static_cast<qsizetype>(count) * 2 - 1))
            return polygon;
        polygon.reserve(count);
        for (int i = 0; i < count; ++i)
            polygon << QPointF(p.s16(firstWord + i * 2), p.s16(firstWord + i * 2 + 1));
        return polygon;
    }

    bool polyPolygon(const Params &p)
    {
        const int polygons = p.s16(0);
        // A malformed record is skipped, and true lets the rest of the picture go on.
        if (polygons <= 0 || !p.has(polygons))
            return true;
        QPainterPath path;
        path.setFillRule(m_state.fill);
        // The points start after the counts: with 2 polygons at word 3, and if the first has 4
        // points, the second starts at word 11.
        qsizetype word = 1 + polygons;
        double length = 0;
        double rows = 0;
        for (int i = 0; i < polygons; ++i) {
            const int count = p.s16(1 + i);
            const QPolygonF polygon = points(p, word, count);
            // A polygon the record does not fully hold ends the list; those read before it are
            // still drawn.
            if (polygon.isEmpty())
                break;
            const QPolygonF device = m_toDevice.map(polygon);
            for (qsizetype k = 0; k < device.size(); ++k)
                length += QLineF(device[k], device[(k + 1) % device.size()]).length();
            rows += edgeRows(device, true);
            path.addPolygon(polygon);
            path.closeSubpath();
            word += static_cast<qsizetype>(count) * 2;
        }
        // Charged as one shape because the path is filled in one go: the edges of all its polygons
        // cross the same rows and count together.
        if (!charge(m_toDevice.mapRect(path.boundingRect()), length, true, rows))
            return false;
        m_painter.drawPath(path);
        return true;
    }

    bool arc(quint16 function, const Params &p)
    {
        const QRectF logical = rectAt(p, 4);
        const QPointF end(p.s16(1), p.s16(0));
        const QPointF start(p.s16(3), p.s16(2));
        const QRectF rect = m_toDevice.mapRect(logical);
        const QPointF c = rect.center();
        const QPointF s = m_toDevice.map(start);
        const QPointF e = m_toDevice.map(end);
        // Device y grows downwards while Qt's angles run counterclockwise from three o'clock, so y
        // is negated: a start point straight above the centre gives 90 degrees.
        const double a0 = std::atan2(-(s.y() - c.y()), s.x() - c.x()) * 180.0 / M_PI;
        const double a1 = std::atan2(-(e.y() - c.y()), e.x() - c.x()) * 180.0 / M_PI;
        double span = a1 - a0;
        // The curve runs counterclockwise from start to end: from 90 to 0 degrees is -90, which
        // becomes 270. Equal points give the full ellipse.
        if (span <= 0)
            span += 360.0;
        m_painter.save();
        m_painter.resetTransform();
        // Drawn in device space: the pen keeps its width on the device.
        QPen pen = m_painter.pen();
        if (!pen.isCosmetic())
            pen.setWidthF(pen.widthF() * m_scale);
        pen.setCosmetic(true);
        // Must come before charge, which reads the pen's width from the painter.
        m_painter.setPen(pen);
        const bool ok = charge(rect, 2 * (rect.width() + rect.height()), function != 0x0817);
        if (ok) {
            // Qt measures these angles in sixteenths of a degree, so 90 degrees is 1440.
            const int startAngle = qRound(a0 * 16);
            const int spanAngle = qRound(span * 16);
            if (function == 0x0817)
                m_painter.drawArc(rect, startAngle, spanAngle);
            else if (function == 0x081A)
                m_painter.drawPie(rect, startAngle, spanAngle);
            else
                m_painter.drawChord(rect, startAngle, spanAngle);
        }
        // Runs when the charge is refused as well; leaving earlier would keep the painter in
        // device space with the wrong pen.
        m_painter.restore();
        return ok;
    }

    bool drawText(const QPointF &logical, const QString &text)
    {
        if (text.isEmpty())
            return true;
        const QPointF at = m_toDevice.map(logical);
        const double scale = std::abs(m_toDevice.m22());
        QFont font(m_state.font.face.isEmpty() ? QStringLiteral("Sans Serif") : m_state.font.face);
        // A height of 0 asks for a default, which comes out as 12 pixels on the device whatever
        // the scale. The sign of a height is dropped: -240 at a scale of 0.05 is also 12 pixels.
        const double height = m_state.font.fontHeight == 0 ? 12.0 / std::max(scale, 1e-6) : std::abs(m_state.font.fontHeight);
        const int pixels = static_cast<int>(std::clamp(height * scale, 1.0, static_cast<double>(MaxRenderSide)));
        // Shaping and drawing glyphs costs with their number and size, seen or not.
        if (!spend(OperationCost + static_cast<qint64>(text.size()) * (GlyphCost + static_cast<qint64>(pixels) * pixels / 4)))
            return false;
        font.setPixelSize(pixels);
        font.setWeight(m_state.font.fontWeight >= 600 ? QFont::Bold : QFont::Normal);
        font.setItalic(m_state.font.italic);
        font.setUnderline(m_state.font.underline);
        m_painter.save();
        // Text is placed in device coordinates, so a picture with a flipped or unevenly stretched
        // axis does not mirror or distort its letters.
        m_painter.resetTransform();
        m_painter.setFont(font);
        m_painter.setPen(m_state.textColour);
        const QFontMetricsF fm(font);
        const double width = fm.horizontalAdvance(text);
        double x = at.x();
        double y = at.y();
        // The two bits together mean centred, 2 alone means the position is the right end, and 0
        // the left end.
        const int horizontal = m_state.textAlign & 0x06;
        if (horizontal == 6)
            x -= width / 2;
        else if (horizontal == 2)
            x -= width;
        // drawText expects the baseline. A position at the top of the text (0) moves down by the
        // ascent, one at the bottom (8) up by the descent, and one on the baseline (24) is used as
        // it is.
        const int vertical = m_state.textAlign & 0x18;
        if (vertical == 0)
            y += fm.ascent();
        else if (vertical == 8)
            y -= fm.descent();
        // Turns the text about its reference point and not about the picture's corner. The
        // escapement is in tenths of a degree counterclockwise and the painter turns clockwise,
        // hence the minus: 900 becomes -90.
        m_painter.translate(at);
        m_painter.rotate(-m_state.font.escapement / 10.0);
        m_painter.translate(-at);
        // Filled before the text is drawn, and after the rotation so that it turns with the text.
        if (m_state.opaqueBackground)
            m_painter.fillRect(QRectF(x, y - fm.ascent(), width, fm.height()), m_state.backColour);
        m_painter.drawText(QPointF(x, y), text);
        m_painter.restore();
        return true;
    }

    bool drawImage(const QRectF &logical, const Params &p, qsizetype byteOffset)
    {
        const QRectF device = m_toDevice.mapRect(logical);
        // Decoding costs the record's bytes; drawing, the pixels covered.
        if (!spend(OperationCost + p.byteSize() + static_cast<qint64>(clippedArea(device))))
            return false;
        const QImage image = dibImage(p, byteOffset);
        // A bitmap that cannot be decoded is left out and the picture goes on without it.
        if (image.isNull())
            return true;
        m_painter.save();
        m_painter.resetTransform();
        m_painter.drawImage(device, image);
        m_painter.restore();
        return true;
    }

    void create(const GdiObject &object)
    {
        // With no free slot the object is dropped, and the table does not grow beyond the size the
        // header gave.
        if (m_free.empty())
            return;
        m_objects[static_cast<size_t>(m_free.top())] = object;
        m_free.pop();
    }

    void select(quint16 index)
    {
        if (index >= m_objects.size())
            return;
        // The slot's kind decides what is replaced. Empty slots and objects of kind Other leave
        // the state as it is.
        const GdiObject &object = m_objects[index];
        switch (object.kind) {
        case GdiObject::Pen:
            m_state.pen = object.pen;
            applyPen();
            break;
        case GdiObject::Brush:
            m_state.brush = object.brush;
            applyBrush();
            break;
        case GdiObject::Font:
            m_state.font = object;
            break;
        default:
            break;
        }
    }

    // RESTOREDC: a negative number counts back from the newest saved state, a positive
    // one names a saved state from the oldest (1).
    void restore(int which)
    {
        const int depth = static_cast<int>(m_saved.size());
        // With 3 saved states, -1 restores the newest (index 2) and 1 the oldest (index 0); 0 and
        // numbers out of range do nothing.
        const int keep = which < 0 ? depth + which : which - 1;
        if (keep < 0 || keep >= depth)
            return;
        m_state = m_saved[static_cast<size_t>(keep)];
        // The restored state and those saved after it are dropped, so each can be restored once.
        m_saved.resize(static_cast<size_t>(keep));
        // The painter holds its own pen and brush and has to be brought in line with the restored
        // state.
        applyPen();
        applyBrush();
    }

    void applyPen()
    {
        // A pen wider than the picture draws no more than one as wide as the picture.
        QPen pen = m_state.pen;
        // For a picture of 1000 by 500 the limit is 2000 device pixels. The narrowing is done on a
        // copy, so the state keeps the width the file gave.
        const double limit = 2.0 * std::max(m_device.width(), m_device.height());
        if (!pen.isCosmetic() && m_scale > 0 && pen.widthF() * m_scale > limit)
            pen.setWidthF(limit / m_scale);
        m_painter.setPen(pen);
    }
    void applyBrush() { m_painter.setBrush(m_state.brush); }

    QPainter &m_painter;
    QTransform m_toDevice;
    QRectF m_device;
    double m_scale = 1;
    std::vector<GdiObject> m_objects;
    std::priority_queue<int, std::vector<int>, std::greater<>> m_free; // lowest free slot first
    State m_state;
    std::vector<State> m_saved;
    qint64 m_budget;
    qint64 m_work = 0;
    bool m_stopped = false;
};

MetafileRender renderDocument(const MetafileDocument &doc, QSize size, const std::function<bool()> &cancelled,
                              qint64 budget)
{
    MetafileRender out;
    size = size.boundedTo(QSize(MaxRenderSide, MaxRenderSide)).expandedTo(QSize(1, 1));
    const QRectF &frame = doc.frame;
    const QRectF &window = doc.window;
    QTransform toDevice;
    // QTransform applies the last call first: a point is moved to the frame's corner and then
    // scaled. With a frame from 100, 200 wide, on 400 pixels, x 150 becomes 50 * 2 = 100.
    toDevice.scale(size.width() / frame.width(), size.height() / frame.height());
    toDevice.translate(-frame.left(), -frame.top());
    if (window != frame) {
        // the window maps onto the placeable frame
        QTransform inner;
        inner.translate(frame.left(), frame.top());
        inner.scale(frame.width() / window.width(), frame.height() / window.height());
        inner.translate(-window.left(), -window.top());
        // In this order a point goes through inner first, from the window to the frame, and then
        // on to the device.
        toDevice = inner * toDevice;
    }
    out.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    // The image is null when its memory could not be allocated, and there is nothing to paint on.
    if (out.image.isNull())
        return out;
    out.image.fill(Qt::white);
    QPainter painter(&out.image);
    painter.setRenderHint(QPainter::Antialiasing);
    MetafilePlayer player(painter, toDevice, size, doc.objects, budget);
    for (const Record &r : doc.records) {
        // Asked before the first record and then after each 64 played. A cancelled or stopped
        // render keeps what was drawn so far, and the flags tell the caller that it is incomplete.
        if (cancelled && out.recordsPlayed % CancelCheckEvery == 0 && cancelled()) {
            out.cancelled = true;
            break;
        }
        if (!player.play(r))
            break;
        ++out.recordsPlayed;
    }
    // The painter has to let go of the image before it is handed out.
    painter.end();
    out.work = player.work();
    out.stoppedAtBudget = player.stopped();
    return out;
}

// Decides by content, not by file name, with the same header test as walkRecords, so that other
// data goes to the bitmap reader.
bool looksLikeMetafile(const QByteArray &head)
{
    if (head.size() >= 4 && qFromLittleEndian<quint32>(head.constData()) == PlaceableKey)
        return true;
    if (head.size() < 6)
        return false;
    const quint16 type = qFromLittleEndian<quint16>(head.constData());
    const quint16 headerWords = qFromLittleEndian<quint16>(head.constData() + 2);
    const quint16 version = qFromLittleEndian<quint16>(head.constData() + 4);
    return (type == 1 || type == 2) && headerWords == 9 && (version == 0x0300 || version == 0x0100);
}

} // namespace

struct PictureReader {
    // Checks and splits the data without drawing it, so success here does not mean that the
    // drawing stays within its budget.
    static PictureLoad metafile(const QByteArray &data)
    {
        PictureLoad load;
        std::shared_ptr<MetafileDocument> doc;
        load.error = parseMetafile(data, &doc);
        if (load.error == PictureError::None)
            load.picture.m_metafile = std::move(doc);
        return load;
    }

    // Bitmaps and the other raster formats, checked against the limits before decoding.
    static PictureLoad raster(QIODevice *device)
    {
        PictureLoad load;
        const QByteArray header = device->peek(34); // before the reader moves on
        QImageReader reader(device);
        reader.setDecideFormatFromContent(true);
        // This setting is static in Qt and holds for every QImageReader in the program. It counts
        // bytes, where the check below counts pixels whatever their depth.
        reader.setAllocationLimit(MaxBitmapMegabytes + 1);
        static const QList<QByteArray> formats{"bmp", "png", "jpeg", "gif"};
        // A top-down bitmap reports a negative height.
        const QSize size(std::abs(reader.size().width()), std::abs(reader.size().height()));
        // Formats other than these four are refused even if Qt has a plugin for them, and so is a
        // file whose size cannot be read.
        if (!formats.contains(reader.format()) || size.isEmpty()) {
            load.error = PictureError::NotAPicture;
            return load;
        }
        if (static_cast<qint64>(size.width()) * size.height() > MaxBitmapPixels) {
            load.error = PictureError::TooLarge;
            return load;
        }
        if (reader.format() == "bmp" && !bitmapDataFits(header, device->size(), size)) {
            load.error = PictureError::NotAPicture;
            return load;
        }
        QImage image = reader.read();
        if (image.isNull()) {
            load.error = PictureError::NotAPicture;
            return load;
        }
        load.picture = Picture::fromImage(image);
        return load;
    }

    // An uncompressed bitmap shorter than its pixels is damaged: refused before the
    // reader allocates the whole image for it.
    static bool bitmapDataFits(const QByteArray &header, qint64 fileSize, QSize size)
    {
        // 34 bytes reach to the end of the compression field, the last one read here.
        if (header.size() < 34)
            return false;
        const auto *h = reinterpret_cast<const uchar *>(header.constData());
        const quint32 headerSize = qFromLittleEndian<quint32>(h + 14);
        if (headerSize < 40)
            return true; // the old core header: nothing compressed, checked by the reader
        const quint32 bitsOffset = qFromLittleEndian<quint32>(h + 10);
        const quint16 bitCount = qFromLittleEndian<quint16>(h + 28);
        const quint32 compression = qFromLittleEndian<quint32>(h + 30);
        // The values 0 and 3 store plain pixels, so their length can be worked out from the size.
        if (compression != 0 && compression != 3)
            return true; // run-length coded: any length may hold the pixels
        // Each row is padded to 4 bytes: 10 pixels of 24 bits are 240 bits, which take 8 units of
        // 32 bits, or 32 bytes.
        const qint64 stride = ((static_cast<qint64>(size.width()) * bitCount + 31) / 32) * 4;
        return fileSize >= static_cast<qint64>(bitsOffset) + stride * size.height();
    }

    static PictureLoad read(QIODevice *device)
    {
        const qint64 bytes = device->size();
        // Peeking leaves the position at the start, where both readers expect it.
        const QByteArray head = device->peek(32);
        if (looksLikeMetafile(head)) {
            // Tested before readAll, so an oversized file is not loaded into memory.
            if (bytes > MaxMetafileBytes)
                return {{}, PictureError::TooLarge};
            return metafile(device->readAll());
        }
        if (bytes > MaxBitmapFileBytes)
            return {{}, PictureError::TooLarge};
        return raster(device);
    }
};

Picture Picture::fromImage(const QImage &bitmap)
{
    Picture picture;
    picture.m_bitmap = bitmap;
    return picture;
}

QSize Picture::size() const
{
    return m_metafile ? m_metafile->naturalSize : m_bitmap.size();
}

QImage Picture::image() const
{
    if (!m_metafile)
        return m_bitmap;
    MetafileRender drawn = render(size());
    // A picture drawn in part is given as a null image, so callers of image() do not take it for
    // the whole; render() hands out the partial one with its flags.
    return drawn.stoppedAtBudget || drawn.cancelled ? QImage() : drawn.image;
}

MetafileRender Picture::render(QSize size, const std::function<bool()> &cancelled, qint64 budget) const
{
    if (m_metafile)
        return renderDocument(*m_metafile, size, cancelled, budget);
    MetafileRender out;
    // A bitmap is stretched to the size asked for, without keeping its proportions; cancelled and
    // budget play no part. An empty picture gives a null image.
    size = size.boundedTo(QSize(MaxRenderSide, MaxRenderSide)).expandedTo(QSize(1, 1));
    if (!m_bitmap.isNull())
        out.image = m_bitmap.size() == size ? m_bitmap
                                            : m_bitmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return out;
}

bool Picture::operator==(const Picture &other) const
{
    // Metafiles are compared by their bytes and not by how they look. A metafile and a bitmap are
    // unequal even if they show the same.
    if (m_metafile || other.m_metafile)
        return m_metafile && other.m_metafile && m_metafile->data == other.m_metafile->data;
    return m_bitmap == other.m_bitmap;
}

PictureLoad readPicture(const QString &path)
{
    const QFileInfo info(path);
    // A folder counts as missing, as does a file that cannot be opened.
    if (path.isEmpty() || !info.exists() || !info.isFile())
        return {{}, PictureError::Missing};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, PictureError::Missing};
    return PictureReader::read(&file);
}

PictureLoad readPictureData(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return PictureReader::read(&buffer);
}

QImage loadPicture(const QString &path)
{
    // A missing file gets an error of its own. Bad data, a picture over the limits and a drawing
    // stopped by the budget all end as InvalidPicture, so the caller gets a usable image or an
    // exception.
    const PictureLoad load = readPicture(path);
    if (load.error == PictureError::Missing)
        throw EngineError(err::FileNotFound, path);
    const QImage image = load.error == PictureError::None ? load.picture.image() : QImage();
    if (image.isNull())
        throw EngineError(err::InvalidPicture, path);
    return image;
}

QImage renderMetafile(const QByteArray &data, QSize maximumSize)
{
    const PictureLoad load = PictureReader::metafile(data);
    if (load.error != PictureError::None)
        return {};
    // The natural size is the upper bound, so a larger maximum does not enlarge the picture.
    const MetafileRender drawn = load.picture.render(load.picture.size().boundedTo(maximumSize));
    return drawn.stoppedAtBudget ? QImage() : drawn.image;
}

} // namespace caselore
