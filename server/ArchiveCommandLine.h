// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ArchiveImport.h"

#include <QByteArray>
#include <QMultiHash>
#include <QString>
#include <QStringList>

#include <array>

class QIODevice;
class ArchiveDatabase;

// The command line of telvoran-archive, in the style of git: a command
// followed by its options and arguments. Errors are one line on the error
// output and a non-zero exit status.
class ArchiveCommandLine
{
public:
    enum ExitCode { Success = 0, Failure = 1, UsageError = 2 };

    ArchiveCommandLine(QIODevice* out, QIODevice* err);

    // Runs the command the arguments (program name first) name; serve runs
    // the event loop until the process is told to stop.
    int run(const QStringList& arguments);

    struct Command;
    struct Arguments
    {
        QMultiHash<QString, QString> options;
        QStringList positional;
        QString value(const QString& option) const { return options.value(option); }
    };

private:
    // Every command, "announce" last.
    static const std::array<Command, 12>& commands();
    static const Command& commandNamed(const char* name);

    int serve(const Arguments& args);
    int importFile(const Arguments& args);
    int importPlaylist(const Arguments& args);
    int importGuide(const Arguments& args);
    int importDetails(ArchiveDatabase& database, const QString& path, const ArchiveImport::DetailsFile& file);
    int exportFile(const Arguments& args);
    int pending(const Arguments& args);
    int approve(const Arguments& args);
    int reject(const Arguments& args);
    int backup(const Arguments& args);
    int restore(const Arguments& args);
    int announce(const Arguments& args);
    int health(const Arguments& args);
    int check(const Arguments& args);

    bool openDatabase(const Arguments& args, ArchiveDatabase* database, bool create);
    // The submission number of approve and reject, with the archive opened;
    // 0 once an error is reported.
    qint64 openForSubmission(const Arguments& args, ArchiveDatabase* database);
    bool parse(const Command& command, const QStringList& words, Arguments* args, bool* help);
    // A whole number from min to max given as an option, or the default.
    bool numberOption(
        const Command& command, const Arguments& args, const QString& option, int min, int max, int* value);
    int fail(const QString& message);
    int usageError(const Command& command, const QString& message);
    // Both write one line, with control characters escaped.
    void print(const QByteArray& line);
    void writeError(const QString& line);

    QIODevice* m_out;
    QIODevice* m_err;
};
