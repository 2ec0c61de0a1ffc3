// SPDX-License-Identifier: GPL-3.0-or-later
#include "WinampLauncher.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {
bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

// Reads a string as Wine writes it: backslash escapes, with \x and octal
// escapes giving UTF-16 code units. pos starts after the opening delimiter
// and ends after the closing one; false when the line ends first.
bool readEscaped(const QByteArray& line, qsizetype& pos, char closing, QString& text)
{
    static const QByteArray simple = QByteArrayLiteral("a\ab\be\x1b"
                                                       "f\fn\nr\rt\tv\v");
    while (pos < line.size()) {
        const char c = line.at(pos++);
        if (c == closing)
            return true;
        if (c != '\\' || pos >= line.size()) {
            text += QChar::fromLatin1(c);
            continue;
        }
        const char e = line.at(pos++);
        if (e == 'x') {
            const qsizetype start = pos;
            while (pos < line.size() && pos - start < 4 && isxdigit(static_cast<unsigned char>(line.at(pos))))
                ++pos;
            text += pos > start ? QChar(char16_t(line.mid(start, pos - start).toUInt(nullptr, 16)))
                                : QChar(u'x');
        } else if (isOctal(e)) {
            const qsizetype start = pos - 1;
            while (pos < line.size() && pos - start < 3 && isOctal(line.at(pos)))
                ++pos;
            text += QChar(char16_t(line.mid(start, pos - start).toUInt(nullptr, 8)));
        } else {
            const qsizetype simpleAt = simple.indexOf(e);
            text += simpleAt >= 0 && simpleAt % 2 == 0 ? QChar::fromLatin1(simple.at(simpleAt + 1))
                                                       : QChar::fromLatin1(e);
        }
    }
    return false;
}

// The value's text from what follows "=" on its line: a plain string or an
// expandable one; anything else (numbers, binary data) is no text.
QString valueText(const QByteArray& line, qsizetype pos)
{
    if (line.mid(pos).startsWith("str(2):"))
        pos += 7;
    if (pos >= line.size() || line.at(pos) != '"')
        return {};
    ++pos;
    QString text;
    if (!readEscaped(line, pos, '"', text))
        return {};
    // A registry text ends at its first NUL, whatever size it claims.
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul >= 0 ? text.left(nul) : text;
}
}

QString readWineRegistryText(const QString& registryFile, const QString& keyPath, const QString& valueName)
{
    QFile file(registryFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    bool inKey = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            qsizetype pos = 1;
            QString key;
            inKey = readEscaped(line, pos, ']', key) && key.compare(keyPath, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inKey)
            continue;
        qsizetype pos = 0;
        QString name;
        if (line.startsWith("@="))
            pos = 1;
        else if (!line.startsWith('"') || !readEscaped(line, ++pos, '"', name) || name.isEmpty())
            continue;
        if (pos >= line.size() || line.at(pos) != '=' || name.compare(valueName, Qt::CaseInsensitive) != 0)
            continue;
        return valueText(line, pos + 1);
    }
    return {};
}

WinampLauncher::WinampLauncher(const QProcessEnvironment& environment, const QString& wineProgram)
    : m_environment(environment)
    , m_wineProgram(wineProgram)
{
}

QString WinampLauncher::userRegistryPath() const
{
    QString prefix = m_environment.value(QStringLiteral("WINEPREFIX"));
    if (prefix.isEmpty()) {
        const QString home = m_environment.value(QStringLiteral("HOME"), QDir::homePath());
        prefix = QDir(home).filePath(QStringLiteral(".wine"));
    }
    return QDir(prefix).filePath(QStringLiteral("user.reg"));
}

QString WinampLauncher::winampFolder() const
{
    return readWineRegistryText(userRegistryPath(), QStringLiteral("Software\\Winamp"), {});
}

bool WinampLauncher::start(const QByteArray& address, const QString& workingDirectory) const
{
    const QString folder = winampFolder();
    if (folder.isEmpty())
        return false;
    QProcess wine;
    wine.setProgram(m_wineProgram);
    // An argument list, never a shell: whatever the address holds stays one argument.
    wine.setArguments({ folder + QStringLiteral("\\winamp.exe"), QFile::decodeName(address) });
    wine.setWorkingDirectory(workingDirectory);
    wine.setProcessEnvironment(m_environment);
    return wine.startDetached();
}
