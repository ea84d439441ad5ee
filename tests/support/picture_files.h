#pragma once

#include <QByteArray>

namespace caselore::testing {

// The 54-byte header of a 24-bit bitmap file claiming `width` x `height` pixels, with no
// pixels after it.
QByteArray bitmapHeaderOnly(int width, int height);

} // namespace caselore::testing
