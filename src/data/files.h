#pragma once

#include <QString>

namespace caselore {

// The path of a file in a directory, matched without regard to letter case as on
// the shared drives the working directory lives on: an existing file of the same
// name in any case is used; otherwise the name as given. Only plain file names
// are accepted; a name with a directory part resolves to an empty path.
QString resolveInDirectory(const QString &directory, const QString &fileName);
bool isPlainFileName(const QString &fileName);

} // namespace caselore
