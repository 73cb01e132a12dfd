// QString conversion of the core's Windows-1250 texts.
#include "base/qtext_qt.h"

#include "base/cp1250.h"

// Towards Qt each byte up to the terminating NUL becomes one UTF-16 unit; the way back goes
// through UTF-8 and base/cp1250's converter.
QString qt_text(const char *cp1250)
{
    QString s;
    for (const unsigned char *p = (const unsigned char *)cp1250; *p; p++)
        s.append(QChar((char16_t)cp1250_to_unicode(*p)));
    return s;
}

void qt_text_to_cp1250(const QString &text, char *out, int size)
{
    QByteArray utf8 = text.toUtf8();
    cp1250_from_utf8(utf8.constData(), out, (size_t)size);
}
