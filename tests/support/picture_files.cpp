/*
 * Fills in a bitmap header by hand, each number little-endian at its fixed offset; fields not
 * written stay zero.
 */
#include "picture_files.h"

#include <QtEndian>

namespace caselore::testing {

QByteArray bitmapHeaderOnly(int width, int height)
{
    QByteArray h(54, '\0');
    auto *d = reinterpret_cast<uchar *>(h.data());
    d[0] = 'B';
    d[1] = 'M';
    // Rows are padded to four bytes: 5 pixels take 15 bytes, so 16.
    const quint32 stride = (static_cast<quint32>(width) * 3 + 3) & ~3u;
    qToLittleEndian<quint32>(54 + stride * static_cast<quint32>(height), d + 2);
    qToLittleEndian<quint32>(54, d + 10);
    qToLittleEndian<quint32>(40, d + 14);
    qToLittleEndian<qint32>(width, d + 18);
    qToLittleEndian<qint32>(height, d + 22);
    qToLittleEndian<quint16>(1, d + 26);
    qToLittleEndian<quint16>(24, d + 28);
    return h;
}

} // namespace caselore::testing
