#include "DataDirectory.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine result;
    if (arguments.isEmpty())
        return result;
    result.portable = arguments[0] == QLatin1String("/portable");
    result.update = arguments[0] == QLatin1String("update");
    if (result.update && arguments.size() > 1)
        result.replacedProgram = arguments[1];
    return result;
}

QString perUserDataBase()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString resolveDataDirectory(
    const CommandLine& commandLine, const QString& startingDirectory, const QString& perUserBase)
{
    // Any entry named portable.txt counts, an empty file or a folder included.
    if (commandLine.portable
        || QFileInfo::exists(QDir(startingDirectory).filePath(QStringLiteral("portable.txt")))) {
        QDir::setCurrent(startingDirectory);
        return QDir::currentPath();
    }

    const QString company = perUserBase + QStringLiteral("/Tavrin's Software");
    const QString dataDirectory = company + QStringLiteral("/Telvoran");
    for (const QString& folder : { company, dataDirectory }) {
        if (!QFileInfo(folder).isDir())
            QDir().mkdir(folder);
    }
    QDir::setCurrent(dataDirectory);
    return QDir::currentPath();
}
