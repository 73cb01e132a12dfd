// Turning the core's Windows-1250 texts into QStrings and back.
#pragma once

#include <QString>

// A Windows-1250 text of the core as a QString.
QString qt_text(const char *cp1250);

// A QString as Windows-1250 into `out` of `size` bytes; characters the code
// page lacks become '?'.
void qt_text_to_cp1250(const QString &text, char *out, int size);
