#include "picture.h"

#include "data/engine_error.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <cmath>
#include <optional>
#include <vector>

namespace caselore {

namespace {

constexpr quint32 PlaceableKey = 0x9AC6CDD7u;
constexpr qint64 MaxFileSize = 64 * 1024 * 1024;
constexpr int MaxObjects = 4096;
constexpr int MaxRecords = 1000000;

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
    Params(const uchar *data, qsizetype bytes) : m_data(data), m_bytes(bytes) {}
    qsizetype words() const { return m_bytes / 2; }
    bool has(qsizetype word) const { return word >= 0 && word < words(); }
    qint16 s16(qsizetype word) const { return has(word) ? qFromLittleEndian<qint16>(m_data + word * 2) : 0; }
    quint16 u16(qsizetype word) const { return has(word) ? qFromLittleEndian<quint16>(m_data + word * 2) : 0; }
    quint32 u32(qsizetype word) const
    {
        return has(word + 1) ? qFromLittleEndian<quint32>(m_data + word * 2) : 0;
    }
    QColor colour(qsizetype word) const
    {
        const quint32 ref = u32(word);
        return QColor(ref & 0xff, (ref >> 8) & 0xff, (ref >> 16) & 0xff);
    }
    QByteArray bytes(qsizetype byteOffset, qsizetype count) const
    {
        if (byteOffset < 0 || count < 0 || byteOffset > m_bytes || count > m_bytes - byteOffset)
            return {};
        return QByteArray(reinterpret_cast<const char *>(m_data + byteOffset), count);
    }
    qsizetype byteSize() const { return m_bytes; }

private:
    const uchar *m_data;
    qsizetype m_bytes;
};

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

// Walks the records of metafile data; false when the data is not a metafile.
bool walkRecords(const QByteArray &data, int *objectCount, QRectF *placeable, int *unitsPerInch,
                 std::vector<Record> *records)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    qsizetype offset = 0;
    if (data.size() >= 22 && qFromLittleEndian<quint32>(bytes) == PlaceableKey) {
        const auto left = qFromLittleEndian<qint16>(bytes + 6);
        const auto top = qFromLittleEndian<qint16>(bytes + 8);
        const auto right = qFromLittleEndian<qint16>(bytes + 10);
        const auto bottom = qFromLittleEndian<qint16>(bytes + 12);
        *unitsPerInch = qFromLittleEndian<quint16>(bytes + 14);
        *placeable = QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
        offset = 22;
    }
    if (data.size() < offset + 18)
        return false;
    const quint16 type = qFromLittleEndian<quint16>(bytes + offset);
    const quint16 headerWords = qFromLittleEndian<quint16>(bytes + offset + 2);
    const quint16 version = qFromLittleEndian<quint16>(bytes + offset + 4);
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0300 && version != 0x0100))
        return false;
    *objectCount = std::min<int>(qFromLittleEndian<quint16>(bytes + offset + 10), MaxObjects);
    offset += 18;
    bool sawEnd = false;
    while (offset + 6 <= data.size() && static_cast<int>(records->size()) < MaxRecords) {
        const quint32 sizeWords = qFromLittleEndian<quint32>(bytes + offset);
        const quint16 function = qFromLittleEndian<quint16>(bytes + offset + 4);
        if (function == 0x0000) {
            sawEnd = true;
            break;
        }
        if (sizeWords < 3 || sizeWords > static_cast<quint32>((data.size() - offset) / 2))
            break; // truncated or hostile: stop at the last whole record
        records->push_back(Record{function, Params(bytes + offset + 6, static_cast<qsizetype>(sizeWords) * 2 - 6)});
        offset += static_cast<qsizetype>(sizeWords) * 2;
    }
    return sawEnd || !records->empty();
}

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
    if (width <= 1)
        pen.setCosmetic(true);
    return pen;
}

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
    if (dib.size() < 40)
        return {};
    // A bitmap file header in front of the device-independent bitmap lets Qt read it.
    const quint32 headerSize = qFromLittleEndian<quint32>(dib.constData());
    const quint16 bitCount = qFromLittleEndian<quint16>(dib.constData() + 14);
    quint32 colours = headerSize >= 36 ? qFromLittleEndian<quint32>(dib.constData() + 32) : 0;
    if (colours == 0 && bitCount <= 8)
        colours = 1u << bitCount;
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
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > 8192 || size.height() > 8192)
        return {};
    return reader.read();
}

class MetafilePlayer {
public:
    MetafilePlayer(QPainter &painter, QTransform toDevice, int objects)
        : m_painter(painter), m_toDevice(std::move(toDevice)), m_objects(static_cast<size_t>(objects))
    {
        m_painter.setTransform(m_toDevice);
        applyPen();
        applyBrush();
    }

    void play(const Record &r)
    {
        const Params &p = r.params;
        switch (r.function) {
        case 0x0201: m_state.backColour = p.colour(0); break;                      // SETBKCOLOR
        case 0x0102: m_state.opaqueBackground = p.u16(0) == 2; break;              // SETBKMODE
        case 0x0209: m_state.textColour = p.colour(0); break;                      // SETTEXTCOLOR
        case 0x012E: m_state.textAlign = p.u16(0); break;                          // SETTEXTALIGN
        case 0x0106: m_state.fill = p.u16(0) == 2 ? Qt::WindingFill : Qt::OddEvenFill; break;
        case 0x0214: m_state.position = QPointF(p.s16(1), p.s16(0)); break;        // MOVETO
        case 0x0213: {                                                             // LINETO
            const QPointF to(p.s16(1), p.s16(0));
            m_painter.drawLine(m_state.position, to);
            m_state.position = to;
            break;
        }
        case 0x041B: m_painter.drawRect(rectAt(p, 0)); break;                      // RECTANGLE
        case 0x0418: m_painter.drawEllipse(rectAt(p, 0)); break;                   // ELLIPSE
        case 0x061C: {                                                             // ROUNDRECT
            const QRectF rect = rectAt(p, 2);
            m_painter.drawRoundedRect(rect, std::abs(p.s16(1)) / 2.0, std::abs(p.s16(0)) / 2.0, Qt::AbsoluteSize);
            break;
        }
        case 0x0324:                                                               // POLYGON
        case 0x0325: {                                                             // POLYLINE
            const QPolygonF polygon = points(p, 1, p.s16(0));
            if (r.function == 0x0324)
                m_painter.drawPolygon(polygon, m_state.fill);
            else
                m_painter.drawPolyline(polygon);
            break;
        }
        case 0x0538: polyPolygon(p); break;                                        // POLYPOLYGON
        case 0x0817:                                                               // ARC
        case 0x081A:                                                               // PIE
        case 0x0830: arc(r.function, p); break;                                    // CHORD
        case 0x0521: {                                                             // TEXTOUT
            const int count = std::max<int>(0, p.s16(0));
            const int padded = (count + 1) / 2;
            const QString text = decodeWindows1252(p.bytes(2, count));
            drawText(QPointF(p.s16(2 + padded), p.s16(1 + padded)), text);
            break;
        }
        case 0x0A32: {                                                             // EXTTEXTOUT
            const int count = std::max<int>(0, p.s16(2));
            const quint16 options = p.u16(3);
            const qsizetype textOffset = (options & 0x0006) ? 16 : 8;
            drawText(QPointF(p.s16(1), p.s16(0)), decodeWindows1252(p.bytes(textOffset, count)));
            break;
        }
        case 0x02FA: create(GdiObject{GdiObject::Pen, makePen(p), {}, 0, 400, false, false, {}, 0}); break;
        case 0x02FC: create(GdiObject{GdiObject::Brush, {}, makeBrush(p), 0, 400, false, false, {}, 0}); break;
        case 0x02FB: {                                                             // CREATEFONTINDIRECT
            GdiObject font;
            font.kind = GdiObject::Font;
            font.fontHeight = p.s16(0);
            font.escapement = p.s16(2);
            font.fontWeight = p.s16(4);
            const QByteArray attributes = p.bytes(10, 8);
            font.italic = attributes.size() > 0 && attributes[0] != 0;
            font.underline = attributes.size() > 1 && attributes[1] != 0;
            font.face = decodeWindows1252(p.bytes(18, 32));
            create(font);
            break;
        }
        case 0x00F7: case 0x01F9: case 0x0142: case 0x06FF:                       // palette, patterns, region
            create(GdiObject{GdiObject::Other, {}, {}, 0, 400, false, false, {}, 0});
            break;
        case 0x012D: select(p.u16(0)); break;                                      // SELECTOBJECT
        case 0x01F0:                                                               // DELETEOBJECT
            if (p.u16(0) < m_objects.size())
                m_objects[p.u16(0)] = GdiObject{};
            break;
        case 0x001E: m_saved.push_back(m_state); break;                            // SAVEDC
        case 0x0127:                                                               // RESTOREDC
            if (!m_saved.empty()) {
                m_state = m_saved.back();
                m_saved.pop_back();
                applyPen();
                applyBrush();
            }
            break;
        case 0x0F43: {                                                             // STRETCHDIB
            const QRectF dest(p.s16(10), p.s16(9), p.s16(8), p.s16(7));
            drawImage(dest, dibImage(p, 22));
            break;
        }
        case 0x0B41: {                                                             // DIBSTRETCHBLT
            const QRectF dest(p.s16(9), p.s16(8), p.s16(7), p.s16(6));
            drawImage(dest, dibImage(p, 20));
            break;
        }
        case 0x0940: {                                                             // DIBBITBLT
            const QRectF dest(p.s16(7), p.s16(6), p.s16(5), p.s16(4));
            drawImage(dest, dibImage(p, 18));
            break;
        }
        default:
            break; // window and viewport records are applied before playing; others are not drawn
        }
    }

private:
    static QRectF rectAt(const Params &p, qsizetype first)
    {
        // bottom, right, top, left
        return QRectF(QPointF(p.s16(first + 3), p.s16(first + 2)), QPointF(p.s16(first + 1), p.s16(first))).normalized();
    }

    static QPolygonF points(const Params &p, qsizetype firstWord, int count)
    {
        QPolygonF polygon;
        if (count <= 0 || !p.has(firstWord + static_cast<qsizetype>(count) * 2 - 1))
            return polygon;
        polygon.reserve(count);
        for (int i = 0; i < count; ++i)
            polygon << QPointF(p.s16(firstWord + i * 2), p.s16(firstWord + i * 2 + 1));
        return polygon;
    }

    void polyPolygon(const Params &p)
    {
        const int polygons = p.s16(0);
        if (polygons <= 0 || !p.has(polygons))
            return;
        QPainterPath path;
        path.setFillRule(m_state.fill);
        qsizetype word = 1 + polygons;
        for (int i = 0; i < polygons; ++i) {
            const int count = p.s16(1 + i);
            const QPolygonF polygon = points(p, word, count);
            if (polygon.isEmpty())
                break;
            path.addPolygon(polygon);
            path.closeSubpath();
            word += static_cast<qsizetype>(count) * 2;
        }
        m_painter.drawPath(path);
    }

    void arc(quint16 function, const Params &p)
    {
        const QRectF logical = rectAt(p, 4);
        const QPointF end(p.s16(1), p.s16(0));
        const QPointF start(p.s16(3), p.s16(2));
        const QRectF rect = m_toDevice.mapRect(logical);
        const QPointF c = rect.center();
        const QPointF s = m_toDevice.map(start);
        const QPointF e = m_toDevice.map(end);
        const double a0 = std::atan2(-(s.y() - c.y()), s.x() - c.x()) * 180.0 / M_PI;
        const double a1 = std::atan2(-(e.y() - c.y()), e.x() - c.x()) * 180.0 / M_PI;
        double span = a1 - a0;
        if (span <= 0)
            span += 360.0;
        m_painter.save();
        m_painter.resetTransform();
        QPen pen = m_painter.pen();
        pen.setCosmetic(true);
        m_painter.setPen(pen);
        const int startAngle = qRound(a0 * 16);
        const int spanAngle = qRound(span * 16);
        if (function == 0x0817)
            m_painter.drawArc(rect, startAngle, spanAngle);
        else if (function == 0x081A)
            m_painter.drawPie(rect, startAngle, spanAngle);
        else
            m_painter.drawChord(rect, startAngle, spanAngle);
        m_painter.restore();
    }

    void drawText(const QPointF &logical, const QString &text)
    {
        if (text.isEmpty())
            return;
        const QPointF at = m_toDevice.map(logical);
        const double scale = std::abs(m_toDevice.m22());
        QFont font(m_state.font.face.isEmpty() ? QStringLiteral("Sans Serif") : m_state.font.face);
        const double height = m_state.font.fontHeight == 0 ? 12.0 / std::max(scale, 1e-6) : std::abs(m_state.font.fontHeight);
        font.setPixelSize(std::clamp(qRound(height * scale), 1, 2000));
        font.setWeight(m_state.font.fontWeight >= 600 ? QFont::Bold : QFont::Normal);
        font.setItalic(m_state.font.italic);
        font.setUnderline(m_state.font.underline);
        m_painter.save();
        m_painter.resetTransform();
        m_painter.setFont(font);
        m_painter.setPen(m_state.textColour);
        const QFontMetricsF fm(font);
        const double width = fm.horizontalAdvance(text);
        double x = at.x();
        double y = at.y();
        const int horizontal = m_state.textAlign & 0x06;
        if (horizontal == 6)
            x -= width / 2;
        else if (horizontal == 2)
            x -= width;
        const int vertical = m_state.textAlign & 0x18;
        if (vertical == 0)
            y += fm.ascent();
        else if (vertical == 8)
            y -= fm.descent();
        m_painter.translate(at);
        m_painter.rotate(-m_state.font.escapement / 10.0);
        m_painter.translate(-at);
        if (m_state.opaqueBackground)
            m_painter.fillRect(QRectF(x, y - fm.ascent(), width, fm.height()), m_state.backColour);
        m_painter.drawText(QPointF(x, y), text);
        m_painter.restore();
    }

    void drawImage(const QRectF &logical, const QImage &image)
    {
        if (image.isNull())
            return;
        m_painter.save();
        m_painter.resetTransform();
        m_painter.drawImage(m_toDevice.mapRect(logical), image);
        m_painter.restore();
    }

    void create(const GdiObject &object)
    {
        for (GdiObject &slot : m_objects) {
            if (slot.kind == GdiObject::Empty) {
                slot = object;
                return;
            }
        }
    }

    void select(quint16 index)
    {
        if (index >= m_objects.size())
            return;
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

    void applyPen() { m_painter.setPen(m_state.pen); }
    void applyBrush() { m_painter.setBrush(m_state.brush); }

    QPainter &m_painter;
    QTransform m_toDevice;
    std::vector<GdiObject> m_objects;
    State m_state;
    std::vector<State> m_saved;
};

} // namespace

QImage renderMetafile(const QByteArray &data, QSize maximumSize)
{
    int objectCount = 0;
    QRectF placeable;
    int unitsPerInch = 0;
    std::vector<Record> records;
    if (!walkRecords(data, &objectCount, &placeable, &unitsPerInch, &records))
        return {};
    // The logical frame: the placeable bounds, else the window the records set,
    // else the extent of what is drawn.
    QPointF org;
    QSizeF ext;
    for (const Record &r : records) {
        if (r.function == 0x020B)
            org = QPointF(r.params.s16(1), r.params.s16(0));
        else if (r.function == 0x020C)
            ext = QSizeF(r.params.s16(1), r.params.s16(0));
    }
    QRectF frame;
    if (!placeable.isEmpty()) {
        frame = placeable;
    } else if (ext.width() != 0 && ext.height() != 0) {
        frame = QRectF(org, ext);
    } else {
        QRectF bounds;
        for (const Record &r : records) {
            if (r.function == 0x041B || r.function == 0x0418 || r.function == 0x0213 || r.function == 0x0214) {
                for (int w = 0; w + 1 < std::min<qsizetype>(4, r.params.words()); w += 2)
                    bounds |= QRectF(QPointF(r.params.s16(w + 1), r.params.s16(w)), QSizeF(1, 1));
            }
        }
        frame = bounds;
    }
    if (frame.width() == 0 || frame.height() == 0)
        return {};
    QSizeF pixels = frame.size().toSize().isValid() ? QSizeF(std::abs(frame.width()), std::abs(frame.height())) : QSizeF(640, 480);
    if (unitsPerInch > 0)
        pixels = QSizeF(std::abs(frame.width()) * 96.0 / unitsPerInch, std::abs(frame.height()) * 96.0 / unitsPerInch);
    QSize size = pixels.toSize().expandedTo(QSize(16, 16));
    if (size.width() > maximumSize.width() || size.height() > maximumSize.height())
        size = size.scaled(maximumSize, Qt::KeepAspectRatio);
    size = size.expandedTo(QSize(1, 1));
    // Placeable files are drawn in their bounds; the window records map the rest.
    QRectF window = frame;
    if (!placeable.isEmpty() && ext.width() != 0 && ext.height() != 0)
        window = QRectF(org, ext);
    QTransform toDevice;
    toDevice.scale(size.width() / frame.width(), size.height() / frame.height());
    toDevice.translate(-frame.left(), -frame.top());
    if (window != frame && !placeable.isEmpty()) {
        // the window maps onto the placeable frame
        QTransform inner;
        inner.translate(frame.left(), frame.top());
        inner.scale(frame.width() / window.width(), frame.height() / window.height());
        inner.translate(-window.left(), -window.top());
        toDevice = inner * toDevice;
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    MetafilePlayer player(painter, toDevice, std::max(objectCount, 1));
    for (const Record &r : records)
        player.play(r);
    painter.end();
    return image;
}

QImage loadPicture(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile())
        throw EngineError(err::FileNotFound, path);
    if (info.size() > MaxFileSize)
        throw EngineError(err::InvalidPicture, path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EngineError(err::FileNotFound, path);
    const QByteArray data = file.readAll();
    if (path.endsWith(QLatin1String(".wmf"), Qt::CaseInsensitive)
        || (data.size() >= 4 && qFromLittleEndian<quint32>(data.constData()) == PlaceableKey)) {
        QImage image = renderMetafile(data);
        if (image.isNull())
            throw EngineError(err::InvalidPicture, path);
        return image;
    }
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > 16384 || size.height() > 16384))
        throw EngineError(err::InvalidPicture, path);
    QImage image = reader.read();
    if (image.isNull()) {
        // a metafile without its usual extension
        image = renderMetafile(data);
        if (image.isNull())
            throw EngineError(err::InvalidPicture, path);
    }
    return image;
}

} // namespace caselore
