#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

namespace caselore {

// What every picture is held to, so that any file is on screen or refused quickly and in
// bounded memory, whatever it contains.
namespace picture_limits {
// Bitmaps (and the other raster formats): pixels and decoded bytes.
inline constexpr qint64 MaxBitmapPixels = 8192LL * 8192LL;       // 67,108,864 pixels
inline constexpr int MaxBitmapMegabytes = 256;                    // decoded, 4 bytes a pixel
inline constexpr qint64 MaxBitmapFileBytes = 320LL * 1024 * 1024; // a 32-bit 8192 x 8192 file fits
// Metafiles: file size, records, and the drawing work one rendering may do.
inline constexpr qint64 MaxMetafileBytes = 16LL * 1024 * 1024;
inline constexpr int MaxMetafileRecords = 200000;
inline constexpr int MaxMetafileObjects = 4096;
inline constexpr int MaxSavedStates = 64;
inline constexpr int MaxRenderSide = 2048;                 // output pixels on either side
inline constexpr qint64 MaxEmbeddedBitmapPixels = 2048LL * 2048LL;
inline constexpr qint64 RenderWorkBudget = 800'000'000;     // see MetafileRender::work
} // namespace picture_limits

// The message shown for a picture over the limits above.
extern const QString PictureTooLargeMessage;

enum class PictureError {
    None,
    Missing,     // no such file (or no name)
    NotAPicture, // neither a bitmap nor a metafile, or a damaged or truncated one
    TooLarge,    // over the limits: too many pixels, too many records or too much drawing
};

struct MetafileDocument;

// The outcome of drawing a metafile. `work` counts what the drawing cost in pixel-sized
// units: every record, every drawing operation, the pixels each fill and each stroke
// covers (pen widths included), each dash of a dashed line and each glyph of text.
struct MetafileRender {
    QImage image;
    qint64 work = 0;
    int recordsPlayed = 0;
    bool stoppedAtBudget = false; // the work would have passed the budget: the image is unfinished
    bool cancelled = false;       // `cancelled` said stop: the image is unfinished
};

// A loaded picture: a bitmap, or a metafile kept as its records so it can be drawn sharply
// at whatever size it is shown. Cheap to copy; safe to draw from any thread.
class Picture {
public:
    Picture() = default;
    static Picture fromImage(const QImage &bitmap);

    bool isNull() const { return m_bitmap.isNull() && !m_metafile; }
    bool isMetafile() const { return m_metafile != nullptr; }
    // The size the file asks for: a bitmap's pixels; a metafile's frame at 96 pixels an inch.
    QSize size() const;
    // The bitmap; for a metafile, a drawing at its own size.
    QImage image() const;

    // Draws the picture stretched to `size` (at most picture_limits::MaxRenderSide on each
    // side). A metafile is played within picture_limits::RenderWorkBudget and stops early
    // when `cancelled` returns true.
    MetafileRender render(QSize size, const std::function<bool()> &cancelled = {},
                          qint64 budget = picture_limits::RenderWorkBudget) const;

    bool operator==(const Picture &other) const;

private:
    friend struct PictureReader;
    QImage m_bitmap;
    std::shared_ptr<const MetafileDocument> m_metafile;
};

struct PictureLoad {
    Picture picture;
    PictureError error = PictureError::None;
};

// Reads a picture file, recognised by its content whatever its name says: Windows
// bitmaps, Windows metafiles (placeable or plain) and PNG, JPEG and GIF files. A metafile
// is checked, not yet drawn. A truncated or hostile file is refused, never followed
// outside its bounds.
PictureLoad readPicture(const QString &path);
// The same for picture data already in memory.
PictureLoad readPictureData(const QByteArray &data);

// Reads and draws a picture at its own size; throws EngineError 53 when the file is
// missing and 481 when it is not a picture or is over the limits.
QImage loadPicture(const QString &path);

// Draws Windows metafile data at its own size (at most `maximumSize`); a null image when
// the data is not a whole metafile or its drawing passes the budget.
QImage renderMetafile(const QByteArray &data, QSize maximumSize = QSize(2048, 2048));

} // namespace caselore
