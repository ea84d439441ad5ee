/*
 * Builds a Windows metafile in memory, record by record. The drawing calls turn their arguments
 * into 16-bit words and pass them to record(), which appends to m_records and keeps the running
 * record count and largest record size. Pens, brushes and fonts go through selectNew() first,
 * which tracks the player's object table. Records play back in call order, so a pen, brush or text
 * colour must be set before the shapes that use it. data() puts the headers in front of the
 * accumulated records, and save() writes that result to disk.
 */
#include "wmf_writer.h"

#include <QFile>
#include <QtEndian>

namespace caselore::seed {

namespace {

void put16(QByteArray &out, quint16 v)
{
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>(v >> 8));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, static_cast<quint16>(v & 0xffff));
    put16(out, static_cast<quint16>(v >> 16));
}

// Packs the colour as 0x00BBGGRR, low word first: red 0x12, green 0x34, blue 0x56 gives 0x3412,
// 0x0056.
QVector<quint16> colourWords(const QColor &c)
{
    const quint32 ref = static_cast<quint32>(c.red()) | (static_cast<quint32>(c.green()) << 8)
        | (static_cast<quint32>(c.blue()) << 16);
    return {static_cast<quint16>(ref & 0xffff), static_cast<quint16>(ref >> 16)};
}

// Keeps the two's complement bits, so -1 becomes 0xFFFF; coordinates must fit a signed 16-bit
// value or they wrap.
quint16 s(int v)
{
    return static_cast<quint16>(static_cast<qint16>(v));
}

} // namespace

WmfWriter::WmfWriter(QRect frame, bool placeable, int unitsPerInch, bool windowRecords)
    : m_frame(frame), m_placeable(placeable), m_unitsPerInch(unitsPerInch)
{
    if (windowRecords) {
        // Metafile parameters are stored in reverse of the GDI call's order, hence y before x and
        // height before width.
        record(0x020B, {s(frame.top()), s(frame.left())});     // SETWINDOWORG
        record(0x020C, {s(frame.height()), s(frame.width())}); // SETWINDOWEXT
    }
    record(0x0102, {1});                                      // SETBKMODE transparent
}

void WmfWriter::record(quint16 function, const QVector<quint16> &params, const QByteArray &tail)
{
    QByteArray body;
    for (quint16 p : params)
        put16(body, p);
    body += tail;
    // Record sizes are counted in words, so an odd body needs a padding byte.
    if (body.size() % 2)
        body.append('\0');
    // The size includes its own two words and the function word: SETBKMODE with one parameter is 4
    // words.
    const quint32 words = 3 + static_cast<quint32>(body.size() / 2);
    put32(m_records, words);
    put16(m_records, function);
    m_records += body;
    m_maxRecord = std::max(m_maxRecord, words);
    ++m_recordCount;
}

void WmfWriter::selectNew(quint16 function, const QVector<quint16> &params, const QByteArray &tail)
{
    // One object slot per kind: the old object of the kind is deleted, the new one
    // takes the lowest free slot, as the player fills them.
    const int kind = function == 0x02FA ? 0 : (function == 0x02FC ? 1 : 2);
    if (m_slotOfKind[kind] >= 0) {
        record(0x01F0, {static_cast<quint16>(m_slotOfKind[kind])}); // DELETEOBJECT
        m_slotUsed[m_slotOfKind[kind]] = false;
    }
    // This stays within the three slots: each kind holds at most one, and this kind's was just
    // released, so at most two are taken.
    int slot = 0;
    while (m_slotUsed[slot])
        ++slot;
    m_slotUsed[slot] = true;
    m_slotOfKind[kind] = slot;
    record(function, params, tail);
    record(0x012D, {static_cast<quint16>(slot)}); // SELECTOBJECT
    m_objects = std::max(m_objects, slot + 1);
}

void WmfWriter::pen(const QColor &colour, int width, int style)
{
    QVector<quint16> p{static_cast<quint16>(style), s(width), 0};
    p += colourWords(colour);
    selectNew(0x02FA, p);
}

void WmfWriter::brush(const QColor &colour, int style)
{
    QVector<quint16> p{static_cast<quint16>(style)};
    p += colourWords(colour);
    p << 0;
    selectNew(0x02FC, p);
}

void WmfWriter::font(int height, const QString &face, int weight)
{
    // A negative height asks for character height rather than cell height.
    QVector<quint16> p{s(-height), 0, 0, 0, s(weight)};
    QByteArray tail(8, '\0');
    // Cutting at 31 bytes leaves room for at least one terminating NUL in the fixed 32-byte name
    // field.
    QByteArray name = face.toLatin1().left(31);
    name.append(QByteArray(32 - name.size(), '\0'));
    selectNew(0x02FB, p, tail + name);
}

void WmfWriter::textColour(const QColor &colour)
{
    record(0x0209, colourWords(colour));
}

void WmfWriter::rectangle(const QRect &r)
{
    record(0x041B, {s(r.bottom()), s(r.right()), s(r.top()), s(r.left())});
}

void WmfWriter::ellipse(const QRect &r)
{
    record(0x0418, {s(r.bottom()), s(r.right()), s(r.top()), s(r.left())});
}

void WmfWriter::line(QPoint from, QPoint to)
{
    record(0x0214, {s(from.y()), s(from.x())});
    record(0x0213, {s(to.y()), s(to.x())});
}

void WmfWriter::polygon(const QVector<QPoint> &points)
{
    // Unlike the other shapes, the points follow their count in natural order, x before y.
    QVector<quint16> p{static_cast<quint16>(points.size())};
    for (const QPoint &pt : points)
        p << s(pt.x()) << s(pt.y());
    record(0x0324, p);
}

void WmfWriter::text(QPoint at, const QByteArray &windows1252)
{
    // The count is the unpadded length. For "abc" it is 3, while four bytes are stored so that the
    // coordinates after the string start on a word boundary.
    QVector<quint16> p{static_cast<quint16>(windows1252.size())};
    QByteArray padded = windows1252;
    if (padded.size() % 2)
        padded.append('\0');
    QByteArray tail = padded;
    put16(tail, s(at.y()));
    put16(tail, s(at.x()));
    record(0x0521, p, tail);
}

void WmfWriter::bitmap(const QRect &r, const QColor &fill, int width, int height)
{
    QByteArray dib;
    put32(dib, 40);
    put32(dib, static_cast<quint32>(width));
    put32(dib, static_cast<quint32>(height));
    put16(dib, 1);
    put16(dib, 24);
    put32(dib, 0);
    // DIB rows are padded to a multiple of four bytes: width 4 gives 12, width 5 gives 16 with one
    // byte of padding.
    const int stride = (width * 3 + 3) & ~3;
    put32(dib, static_cast<quint32>(stride * height));
    put32(dib, 2835);
    put32(dib, 2835);
    put32(dib, 0);
    put32(dib, 0);
    for (int y = 0; y < height; ++y) {
        QByteArray row;
        for (int x = 0; x < width; ++x) {
            row.append(static_cast<char>(fill.blue()));
            row.append(static_cast<char>(fill.green()));
            row.append(static_cast<char>(fill.red()));
        }
        row.append(QByteArray(stride - row.size(), '\0'));
        dib += row;
    }
    // STRETCHDIB: rop, usage, srcHeight, srcWidth, ySrc, xSrc, destHeight, destWidth, yDest, xDest
    record(0x0F43, {0x0020, 0x00CC, 0, s(height), s(width), 0, 0, s(r.height()), s(r.width()), s(r.top()), s(r.left())},
           dib);
}

void WmfWriter::saveState()
{
    record(0x001E, {});
}

// A negative value counts back from the latest saved state, so the default -1 restores the most
// recent one.
void WmfWriter::restoreState(int which)
{
    record(0x0127, {s(which)});
}

QByteArray WmfWriter::data() const
{
    QByteArray out;
    if (m_placeable) {
        QByteArray header;
        put32(header, 0x9AC6CDD7u);
        put16(header, 0);
        put16(header, s(m_frame.left()));
        put16(header, s(m_frame.top()));
        // Left plus width is used because QRect::right() is one less than that.
        put16(header, s(m_frame.left() + m_frame.width()));
        put16(header, s(m_frame.top() + m_frame.height()));
        put16(header, static_cast<quint16>(m_unitsPerInch));
        put32(header, 0);
        // The checksum is the XOR of the ten header words before it, so it has to be computed
        // after they are all written.
        quint16 checksum = 0;
        for (int i = 0; i < 20; i += 2)
            checksum ^= qFromLittleEndian<quint16>(header.constData() + i);
        put16(header, checksum);
        out += header;
    }
    // Working on a copy keeps the end record out of m_records, so data() can be called repeatedly
    // and drawing can continue afterwards.
    QByteArray records = m_records;
    put32(records, 3);
    put16(records, 0x0000); // EOF
    // Counts the 9-word standard header and the records, but not the placeable header.
    const quint32 totalWords = 9 + static_cast<quint32>(records.size() / 2);
    put16(out, 1);      // memory metafile
    put16(out, 9);      // header words
    put16(out, 0x0300); // version
    put32(out, totalWords);
    put16(out, static_cast<quint16>(std::max(m_objects, 1)));
    put32(out, std::max<quint32>(m_maxRecord, 3));
    put16(out, 0);
    out += records;
    return out;
}

bool WmfWriter::save(const QString &path) const
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data()) >= 0;
}

} // namespace caselore::seed
