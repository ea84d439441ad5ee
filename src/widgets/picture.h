#pragma once

#include <QImage>
#include <QString>

namespace caselore {

// Loads a picture file: Windows bitmaps, Windows metafiles (placeable or plain) and
// the other formats Qt reads. Throws EngineError 53 when the file is missing and
// 481 when it is not a picture. A truncated or hostile file is refused, never
// followed outside its bounds.
QImage loadPicture(const QString &path);

// Renders Windows metafile data; a null image when the data is not a metafile.
QImage renderMetafile(const QByteArray &data, QSize maximumSize = QSize(2048, 2048));

} // namespace caselore
