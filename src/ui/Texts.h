// Texts between the program (Windows-1252 bytes, CR LF line breaks) and Qt.
#pragma once

#include <string>

#include <QString>

// Windows-1252 bytes to a QString.
QString ToQt(const std::string &Cp1252);
// The same with every CR LF (and lone CR) as one line break.
QString ToQtMultiLine(const std::string &Cp1252);
// A QString to Windows-1252 bytes; characters outside the code page become '?'.
std::string FromQt(const QString &Text);
// User data bytes as characters: every byte but zero, which a text field
// cannot hold.
QString UserDataToQt(const std::string &Bytes);
// Without every character of code 32 or less at either end.
QString Trimmed(const QString &S);
