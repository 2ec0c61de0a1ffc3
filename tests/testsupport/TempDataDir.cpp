#include "TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TempDataDir::TempDataDir()
    : m_previousDir(QDir::currentPath())
{
    if (m_dir.isValid())
        QDir::setCurrent(m_dir.path());
}

TempDataDir::~TempDataDir()
{
    QDir::setCurrent(m_previousDir);
}

bool TempDataDir::writeFile(const QString& name, const QByteArray& bytes) const
{
    QFile file(filePath(name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray TempDataDir::readFile(const QString& name) const
{
    QFile file(filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool TempDataDir::exists(const QString& name) const
{
    return QFileInfo::exists(filePath(name));
}
