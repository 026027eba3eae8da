/*
 * Converts between the program's Windows-1252 byte strings and QString by way of UTF-8, and tidies
 * text for display.
 */
#include "ui/Texts.h"

#include "lang/Cp1252.h"

QString ToQt(const std::string &Cp1252) { return QString::fromStdString(Cp1252ToUtf8(Cp1252)); }

QString ToQtMultiLine(const std::string &Cp1252)
{
    QString S = ToQt(Cp1252);
    S.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Lone CRs left after the first replacement become breaks too, so "a\rb" shows as two lines.
    S.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return S;
}

std::string FromQt(const QString &Text) { return Utf8ToCp1252(Text.toStdString()); }

QString UserDataToQt(const std::string &Bytes)
{
    std::string Shown;
    Shown.reserve(Bytes.size());
    // Zero bytes are dropped, so "A\0B" shows as "AB".
    for (char C : Bytes)
        if (C != '\0')
            Shown += C;
    return ToQt(Shown);
}

QString Trimmed(const QString &S)
{
    qsizetype B = 0, E = S.size();
    while (B < E && S[B].unicode() <= 32)
        ++B;
    while (E > B && S[E - 1].unicode() <= 32)
        --E;
    return S.mid(B, E - B);
}
