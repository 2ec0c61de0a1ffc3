// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// The newest program file as published on the maker's site: what
// version.txt announces and the files beside it.
struct Announcement
{
    QByteArray version; // the version text shown to the user, such as 1.1.1
    QByteArray md5; // 32 lower-case hexadecimal digits of the program file
    qint64 sizeKb = 0; // the program file's size in units of 1000 bytes, rounded down
    QByteArray program;
    QByteArray signature; // the detached signature, served byte for byte
    // The maker's signed statement of the release (version.sig), served byte
    // for byte; empty for an announcement made without one.
    QByteArray release;

    bool isEmpty() const { return program.isEmpty(); }

    // The three "|"-separated fields of version.txt.
    QByteArray versionText() const { return version + '|' + md5 + '|' + QByteArray::number(sizeKb); }

    // Builds an announcement of a program file: its digest and size.
    static Announcement of(const QByteArray& version, const QByteArray& program, const QByteArray& signature);

    // What "telvoran-archive announce" was given, its files read; the
    // names are how the messages call them.
    struct Input
    {
        QByteArray version;
        QByteArray program;
        QByteArray signature;
        std::optional<QByteArray> release;
        QString versionArgument, programName, signatureName, releaseName;
    };
    // The announcement of those, or nullopt and *error when they cannot be
    // one: a version that would break version.txt, an empty file, a
    // statement that is none or states another release.
    static std::optional<Announcement> fromInput(const Input& input, QString* error);
};
