#pragma once

#include <QString>

namespace caselore::testing {

// The characters of the Windows-1252 code page from 0x20 on (all but the controls), as
// Unicode: 218 characters.
QString codePageCharacters();

} // namespace caselore::testing
