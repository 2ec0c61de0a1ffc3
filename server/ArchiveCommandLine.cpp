// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveCommandLine.h"

#include "ArchiveDatabase.h"
#include "ArchiveImport.h"
#include "ArchiveServer.h"
#include "ServerLog.h"
#include "GuideImport.h"
#include "GuideRefresher.h"
#include "GuideSource.h"
#include "GuideStore.h"
#include "StreamCheck.h"
#include "StreamHealth.h"
#include "TerminalText.h"
#include "catalogue/ChannelDetailsStore.h"
#include "catalogue/M3uPlaylist.h"
#include "core/Clock.h"
#include "core/SafeFile.h"
#include "guide/XmltvReader.h"
#include "guide/XmltvTime.h"
#include "update/ReleaseStatement.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QEventLoop>
#include <QIODevice>
#include <QTemporaryDir>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QUrl>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <tuple>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {
// Also the start of the messages fail() and usageError() write, so that a line on the error output
// names the program it came from.
const QString Program = QStringLiteral("telvoran-archive");
}

// One row of the table in commands(). run() finds the row by its name, parse() holds the words of
// the command line against its options and argument counts, and the handler is then called on the
// same ArchiveCommandLine. A new command needs a row, a help text and a handler, and the array's
// size of 12 raised with it.
struct ArchiveCommandLine::Command
{
    const char* name;
    const char* summary;
    const char* help; // the whole text of "--help", usage line first
    // Names without the leading dashes. parse() refuses an option that is not listed here, and
    // each listed one takes a value; --help and -h are handled apart and stand in no row.
    QStringList valueOptions;
    // A subset of valueOptions: parse() looks there first, so a name given only here would still
    // be unknown. An option missing here is refused the second time it is given.
    QStringList repeatableOptions;
    // Both bounds are inclusive and count only the words that are no options. Rules finer than a
    // count are left to the handler: announce takes 0 to 4 here, yet its handler refuses 1 and 2.
    int minArguments;
    int maxArguments;
    const char* argumentsName; // for "missing ..." messages
    int (ArchiveCommandLine::*handler)(const Arguments&);
};

namespace {
// run() fills in %COMMANDS% from the commands() table, so a new command shows up without a change
// to this text. helpText() is not applied to it, so the limit placeholders of the other texts
// would stay as they are in this one.
const char GeneralHelp[] = "usage: telvoran-archive <command> [options]\n"
                           "\n"
                           "The channel archive of Telvoran and the maker's site, served over HTTP.\n"
                           "\n"
                           "Commands:\n"
                           "%COMMANDS%"
                           "\n"
                           "DB is the path of a SQLite file or a postgresql://user@host:port/database\n"
                           "address. \"telvoran-archive <command> --help\" tells more about a command.\n";

// The options named here and those parse() accepts come from two places: the serve row in
// commands() must list each of them. Defaults written as plain digits repeat values set in serve()
// or in the server's options and have to change with those; %MINIMUM% is filled in by helpText().
const char ServeHelp[]
    = "usage: telvoran-archive serve --db DB [--listen HOST:PORT] [--streams FOLDER]\n"
      "                              [--trusted-proxy ADDRESS]... [--health-minimum N]\n"
      "                              [--health-refresh SECONDS] [--access-log FILE]\n"
      "                              [--listen-backlog N] [--database-timeout SECONDS]\n"
      "                              [--shutdown-seconds SECONDS] [--list-max-age SECONDS]\n"
      "                              [--guide URL]... [--guide-every INTERVAL]\n"
      "\n"
      "Serves the channel archive (/scripts/tv/...) and the maker's site (the update\n"
      "files below /updates/telvoran_beta/, /message.php and the help pages) until\n"
      "the process is interrupted or terminated.\n"
      "\n"
      "  --db DB                  the archive; a SQLite file is created when missing\n"
      "  --listen HOST:PORT       the address to listen on (default 127.0.0.1:8080);\n"
      "                           port 0 picks a free port\n"
      "  --streams FOLDER         serve the files of FOLDER below /streams/\n"
      "  --trusted-proxy ADDRESS  a load balancer in front of this server; requests\n"
      "                           from it count for the client its X-Forwarded-For\n"
      "                           header names (may be given more than once)\n"
      "  --health-minimum N       the fewest play reports of a day that give a stream\n"
      "                           a verdict (default %MINIMUM%)\n"
      "  --health-refresh SECONDS how long the streams' health is answered as it\n"
      "                           stands before it is worked out again (default 60)\n"
      "  --access-log FILE        a line for every request answered (- for the\n"
      "                           standard output)\n"
      "  --listen-backlog N       connections the system holds while the server is\n"
      "                           busy (default 4096; the system caps it)\n"
      "  --database-timeout SECONDS  how long a request waits for the database before\n"
      "                           it is answered 503 (default 3)\n"
      "  --shutdown-seconds SECONDS  how long SIGTERM waits for the answers underway\n"
      "                           (default 10)\n"
      "  --list-max-age SECONDS   how long a cache in front may keep the lists\n"
      "                           (default 10)\n"
      "\n"
      "GET /health/live answers 200 while the process runs, GET /health/ready (and\n"
      "/health) 200 once it has its lists and the database answers, else 503;\n"
      "GET /metrics tells what it did in the Prometheus text format. Messages go to\n"
      "the standard error output, one line each. SIGTERM or SIGINT stop it taking\n"
      "connections and end it once the answers underway are out; a second one ends\n"
      "it at once.\n"
      "  --guide URL              import this XMLTV guide at the start and then every\n"
      "                           INTERVAL, as import-guide does (may be given more\n"
      "                           than once)\n"
      "  --guide-every INTERVAL   how often: 6h (the default), 30m, 1d and the like\n"
      "\n"
      "Each client address gets one vote and one flag per channel and day (UTC), and\n"
      "one play report per channel and hour.\n"
      "Several server processes may share one PostgreSQL archive.\n";

// The three usage lines are the combinations importFile() lets through: FILE alone, --details with
// or without FILE, and --m3u with neither. helpText() fills in the sizes between percent signs
// from the FieldLimit constants, and %COUNTRY% stands for the category as well.
const char ImportHelp[]
    = "usage: telvoran-archive import --db DB FILE\n"
      "       telvoran-archive import --db DB --details DETAILS [FILE]\n"
      "       telvoran-archive import --db DB --m3u PLAYLIST [--country NAME]\n"
      "\n"
      "Adds the channels of a plain channel file (16 \"|\"-separated fields a line,\n"
      "as the program downloads it) to the archive. A channel whose id is already in\n"
      "the archive replaces that channel; a line with an id of 0 or less gets a new\n"
      "id. A channel's rating counts as one vote of that value, its flag counts are\n"
      "taken over. Lines without a name or without \"://\" in the stream address are\n"
      "skipped, and so are lines with a text longer than the archive keeps (a name\n"
      "of %NAME% bytes, a stream address of %STREAM%, a media type of %TYPE%, a homepage of\n"
      "%HOMEPAGE%, a country or category of %COUNTRY% and a description of %COMMENT%). FILE - reads\n"
      "the standard input. A SQLite file is created when missing.\n"
      "\n"
      "With --details, also reads the channels' details from DETAILS: a tab-separated\n"
      "file whose first line names the columns, among them id, tvg_id, logo,\n"
      "languages, quality, labels, user_agent, referrer and origin (as the public\n"
      "catalogue-details files and \"export --details\" have them). Each channel it\n"
      "names gets these details in place of its old ones; lines of channels the\n"
      "archive does not have are skipped, and so are values no player should get\n"
      "(logos and referrers that are not http or https addresses, control\n"
      "characters, texts too long).\n"
      "\n"
      "With --m3u, reads an extended M3U playlist instead (such as one of the public\n"
      "per-country lists, or one the program or the archive exported). A channel\n"
      "whose stream address the archive knows keeps its id, votes and flags and\n"
      "takes the name and whatever else the playlist gives; the others are added.\n"
      "group-title becomes the category, tvg-country the country; tvg-id, tvg-logo,\n"
      "tvg-language and the headers of #EXTVLCOPT lines and of \"|User-Agent=\" become\n"
      "the channel's details. Only http, https,\n"
      "rtsp, rtmp, rtmps, mms, mmsh, udp, rtp and srt addresses are taken; entries\n"
      "that cannot become a channel, and second entries of one address, are skipped\n"
      "and counted.\n"
      "\n"
      "  --details DETAILS  the channels' details to read\n"
      "  --m3u PLAYLIST     the playlist to read (- reads the standard input)\n"
      "  --country NAME     the country of entries that name none\n";

const char ImportGuideHelp[]
    = "usage: telvoran-archive import-guide --db DB [--hours-back HOURS] [--days-ahead DAYS]\n"
      "                                     [--at TIME] [--stall-timeout SECONDS] FILE|URL...\n"
      "\n"
      "Reads XMLTV programme guides (plain or gzip-compressed files, - for the\n"
      "standard input, or http and https addresses) and gives each channel of the\n"
      "catalogue the programmes of its guide channel: the one whose id is the\n"
      "channel's guide id, else the one whose id is that id without its feed\n"
      "(BBCNews.uk for BBCNews.uk@SD), else one whose display name is the channel's\n"
      "name in the same country. What a channel had is replaced; channels the guide\n"
      "does not cover keep theirs. A guide that is not whole or not sound is refused\n"
      "and changes nothing. Prints what matched and the guide channels that matched\n"
      "nothing.\n"
      "\n"
      "  --hours-back HOURS        keep programmes that ended up to this long ago\n"
      "                            (default 12)\n"
      "  --days-ahead DAYS         keep programmes that start within this many days\n"
      "                            (default 8)\n"
      "  --at TIME                 count the window from TIME (YYYYMMDDhhmmss +hhmm)\n"
      "                            instead of from now\n"
      "  --stall-timeout SECONDS   give up an address that sends nothing for this\n"
      "                            long (default 60)\n";

const char ExportHelp[] = "usage: telvoran-archive export --db DB [--details DETAILS] FILE\n"
                          "\n"
                          "Writes every channel of the archive as a plain channel file, in id order,\n"
                          "adult channels included. FILE - writes to the standard output.\n"
                          "\n"
                          "  --details DETAILS  also writes the channels' details into this file, in the\n"
                          "                     form \"import --details\" reads\n";

// The heading pending() writes and the columns it builds follow this order. Whoever reads the
// listing by column relies on the three staying alike.
const char PendingHelp[] = "usage: telvoran-archive pending --db DB\n"
                           "\n"
                           "Lists the new channels and corrections waiting for a moderator, one a line,\n"
                           "with tab-separated columns: id, kind (new or correction), the corrected\n"
                           "channel, the users' rating of a correction, name, stream, bitrate, media type,\n"
                           "homepage, country, category, description and the sender's address. A\n"
                           "submission that gives details (a guide id, logo, languages, quality,\n"
                           "labels, user agent, referrer, origin) has them on a line of its own below,\n"
                           "after a tab: \"details\" and each given one as name=value.\n"
                           "Control characters and backslashes in the texts are shown escaped (\\x1b,\n"
                           "\\\\), so that no submission can play tricks on the terminal.\n";

const char ApproveHelp[] = "usage: telvoran-archive approve --db DB ID\n"
                           "\n"
                           "Applies the waiting submission ID (see \"pending\"): a new channel joins the\n"
                           "catalogue with a new id; a correction replaces the name, stream, bitrate,\n"
                           "media type, homepage, country, category and description of its channel,\n"
                           "and the details it gives replace the channel's. Ratings and flags of the\n"
                           "channel stay.\n";

const char RejectHelp[] = "usage: telvoran-archive reject --db DB ID\n"
                          "\n"
                          "Refuses the waiting submission ID (see \"pending\"); it is no longer listed.\n";

const char BackupHelp[] = "usage: telvoran-archive backup --db DB FILE\n"
                          "\n"
                          "Writes everything the archive holds, as one moment saw it, into FILE, a new\n"
                          "SQLite archive: the channels with their votes, flags and details, every vote,\n"
                          "flag and judgement of the one-a-day rule, the submissions, the announcement\n"
                          "and message, the guides and the play reports. The server may go on serving\n"
                          "meanwhile. FILE must not exist yet. (With sqlite3 or pg_dump the same can be\n"
                          "done by hand; restore takes only an archive file.)\n";

const char RestoreHelp[]
    = "usage: telvoran-archive restore --db DB FILE\n"
      "\n"
      "Copies everything the archive file FILE holds (a backup, or the SQLite file of\n"
      "an archive) into the archive DB, which must hold nothing yet: to move an archive\n"
      "into PostgreSQL, or back from a backup. Votes, counts and ids stay as they were;\n"
      "FILE is left as it is.\n";

const char AnnounceHelp[] = "usage: telvoran-archive announce --db DB VERSION PROGRAM SIGNATURE [STATEMENT]\n"
                            "       telvoran-archive announce --db DB --message TEXT\n"
                            "\n"
                            "Publishes a new program version on the maker's site: version.txt announces\n"
                            "VERSION (the text users see, such as 1.1.1) with the MD5 digest and size of\n"
                            "the file PROGRAM, which is served as Telvoran.exe; the file SIGNATURE, its\n"
                            "detached signature (\"telvoran-sign sign\" makes it), is served byte\n"
                            "for byte as Telvoran.exe.sig, and the file STATEMENT, the signed statement\n"
                            "of the release (\"telvoran-sign release\" makes it), as version.sig.\n"
                            "Programs refuse an update without a statement of that VERSION and PROGRAM.\n"
                            "\n"
                            "  --message TEXT  the short message the program's start page shows\n";

const char HealthHelp[]
    = "usage: telvoran-archive health --db DB [--minimum N] CHANNEL_ID\n"
      "\n"
      "Tells what the play reports of the last %HOURS% hours say about a stream: the\n"
      "archive's verdict (plays, sometimes, fails or unknown), how many attempts played,\n"
      "why the others failed, and how long the stream took to show.\n"
      "\n"
      "  --minimum N  the fewest reports that give a verdict (default %MINIMUM%), as\n"
      "               \"serve --health-minimum\"\n";

const char CheckHelp[] = "usage: telvoran-archive check --db DB [--channel ID]... [--parallel N]\n"
                         "                              [--timeout SECONDS]\n"
                         "\n"
                         "Probes the archive's http and https streams itself and counts each result as a\n"
                         "play report from the archive's own address (one per stream and hour). A\n"
                         "stream is asked for its first bytes; an HLS stream for its playlist and the\n"
                         "first bytes of one segment. At most N probes run at a time, never two on one\n"
                         "host. Prints one line per stream: id, outcome, milliseconds, address.\n"
                         "\n"
                         "  --channel ID       probe only this channel (may be given more than once)\n"
                         "  --parallel N       probes at a time (default 4, at most 32)\n"
                         "  --timeout SECONDS  how long a stream may take to answer (default 10)\n";

// The address the archive's own probes count for: no client's can be it.
const QString CheckAddress = QStringLiteral("telvoran-archive check");

// A command's help with the archive's limits in it, so that the text can
// never tell another number than the one the archive applies.
QByteArray helpText(const char* help)
{
    // One placeholder serves country and category in the import help, so the build stops here
    // should the two limits ever part.
    static_assert(FieldLimit::Country == FieldLimit::Category, "the help gives one limit for both");
    return QByteArray(help)
        .replace("%HOURS%", QByteArray::number(ArchiveProtocol::HealthHours))
        .replace("%MINIMUM%", QByteArray::number(StreamHealthRules::DefaultMinimumTries))
        .replace("%NAME%", QByteArray::number(FieldLimit::Name))
        .replace("%STREAM%", QByteArray::number(FieldLimit::StreamUrl))
        .replace("%TYPE%", QByteArray::number(FieldLimit::MediaType))
        .replace("%HOMEPAGE%", QByteArray::number(FieldLimit::Homepage))
        .replace("%COUNTRY%", QByteArray::number(FieldLimit::Country))
        .replace("%COMMENT%", QByteArray::number(FieldLimit::Comment));
}

QByteArray withoutTabs(QByteArray text)
{
    return text.replace('\t', ' ');
}

// maxBytes: a larger file is refused before it is held in memory.
bool readWholeFile(const QString& path, QByteArray* bytes, QString* error, qint64 maxBytes = -1)
{
    QFile file;
    // A dash stands for the standard input. The comma expression sets the name and then opens; its
    // value is that of open(), so both branches tell whether the file could be opened.
    const bool opened = path == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                   : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *bytes = maxBytes < 0 ? file.readAll() : file.read(maxBytes + 1);
    // One byte more than allowed was asked for, which is enough to tell a file that is too large
    // from one that just fits: with a limit of 10, a file of 10 bytes yields 10 and passes, while
    // one of 11 or of a million yields 11 and is refused. The default of -1 reads without a limit.
    if (maxBytes >= 0 && bytes->size() > maxBytes) {
        *error = QStringLiteral("%1 is larger than %2 MB").arg(path).arg(maxBytes / (1024 * 1024));
        return false;
    }
    return true;
}

// What became of the playlist entries that are no channel, for the report.
constexpr std::array<std::pair<M3u::Skip, const char*>, M3u::SkipCount> PlaylistSkipTexts { {
    { M3u::Skip::LineTooLong, "too long" },
    { M3u::Skip::NotUtf8, "not UTF-8 text" },
    { M3u::Skip::NoName, "without a channel name" },
    { M3u::Skip::NoAddress, "without a stream address" },
    { M3u::Skip::UnsupportedAddress,
        "with an address that is not http, https, rtsp, rtmp, rtmps, mms, mmsh, udp, rtp or srt" },
    { M3u::Skip::TooManyChannels, "beyond the most channels one playlist may hold" },
} };

// Borrows the URL parser to split host from port, which also takes an IPv6 address in brackets.
// The port must be given, since port() is -1 without one; 0 passes, and the system then picks a
// free port. A path behind the port is refused.
bool parseListenAddress(const QString& text, QHostAddress* address, quint16* port)
{
    const QUrl url(QStringLiteral("http://") + text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.path().isEmpty() || url.port() < 0)
        return false;
    *port = quint16(url.port());
    // setAddress() below reads only numeric addresses and looks up no names, so this one name is
    // translated by hand, to the IPv4 loopback address.
    if (url.host() == QLatin1String("localhost")) {
        *address = QHostAddress(QHostAddress::LocalHost);
        return true;
    }
    return address->setAddress(url.host());
}

#ifdef Q_OS_UNIX
// The reading end is [0], the writing end [1]. They stand outside any function because a signal
// handler gets no argument to reach them through; both are -1 until onStopSignals() has made the
// pipe.
int signalPipe[2] = { -1, -1 };

// Runs in signal context, where Qt calls, allocation and locks are off limits. write() is among
// the functions allowed there, so one byte goes into the pipe and the rest happens in the event
// loop, once the socket notifier sees the byte.
void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// The first SIGINT or SIGTERM calls firstSignal (the server stops taking
// connections and ends once the answers underway are out); a second one
// ends the event loop at once. Either way the archive is closed in order.
void onStopSignals(std::function<void()> firstSignal)
{
    // Without a pipe the handlers are not installed, so SIGINT and SIGTERM keep the effect they
    // had before.
    if (::pipe(signalPipe) != 0)
        return;
    // The application object owns the notifier. It is made before the handlers are installed, so a
    // byte written by an early signal already has a reader waiting.
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(),
        [firstSignal = std::move(firstSignal)] {
            char byte = 0;
            // One byte is taken for each activation: two signals in quick succession leave two
            // bytes, the notifier fires again for the second, and both are counted.
            [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
            static int signals = 0;
            if (++signals == 1)
                firstSignal();
            else
                QCoreApplication::quit();
        });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
// Every client holds a connection, and each is an open file: the usual soft
// limit of 1024 would cap a busy archive far below what the system allows.
void raiseOpenFileLimit()
{
    constexpr rlim_t EnoughOpenFiles = 65536;
    rlimit limit = {};
    // Nothing to do when the limit cannot be read, is high enough, or already equals the hard
    // limit, which an ordinary process may not exceed.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= EnoughOpenFiles
        || limit.rlim_cur >= limit.rlim_max)
        return;
    // A soft limit of 1024 under a hard limit of 4096 becomes 4096; under a hard limit of 1048576
    // it becomes 65536. Should the system refuse, the server goes on with the limit it had.
    limit.rlim_cur = std::min(limit.rlim_max, EnoughOpenFiles);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}
#else
void onStopSignals(std::function<void()>) { }
void raiseOpenFileLimit() { }
#endif

// The access log's lines, written a few times a second rather than one
// system call per request.
class AccessLog : public QObject
{
public:
    // Takes no ownership: the file must be open and outlive the log, whose destructor still writes
    // to it. The timer needs a running event loop, so before exec() starts only the size limit in
    // add() or the destructor gets lines out.
    explicit AccessLog(QFile* file)
        : m_file(file)
    {
        constexpr int FlushMilliseconds = 200;
        m_flush.setInterval(FlushMilliseconds);
        connect(&m_flush, &QTimer::timeout, this, &AccessLog::flush);
        m_flush.start();
    }
    ~AccessLog() override { flush(); }

    // Appends the line to m_pending; a write happens here only once 64 KiB have gathered, which
    // bounds the memory a burst can take between two ticks. The buffer has no lock, so add() and
    // the timer belong on one thread.
    void add(const ServerLog::Access& access)
    {
        constexpr qsizetype FlushBytes = 64 * 1024;
        m_pending += ServerLog::accessLine(access);
        if (m_pending.size() >= FlushBytes)
            flush();
    }

    // Reached from the timer, from add(), from the destructor and from serve() after the event
    // loop; with nothing pending it returns without touching the file.
    void flush()
    {
        if (m_pending.isEmpty())
            return;
        m_file->write(m_pending);
        // QFile keeps a buffer of its own; without this step the lines could wait there after the
        // write.
        m_file->flush();
        m_pending.clear();
    }

private:
    QFile* m_file;
    QByteArray m_pending;
    QTimer m_flush;
};
}

ArchiveCommandLine::ArchiveCommandLine(QIODevice* out, QIODevice* err)
    : m_out(out)
    , m_err(err)
{
}

// Built once, on the first call, and shared from then on. The order counts: importFile(),
// importGuide() and exportFile() name their rows by the indices 1, 2 and 3, and announce() takes
// the last one, so a row moved or inserted before them would make their usage messages speak of
// another command. It is also the order of the general help.
const std::array<ArchiveCommandLine::Command, 12>& ArchiveCommandLine::commands()
{
    using C = ArchiveCommandLine;
    static const std::array<C::Command, 12> all { {
        { "serve", "Run the server", ServeHelp,
            { QStringLiteral("db"), QStringLiteral("listen"), QStringLiteral("streams"),
                QStringLiteral("trusted-proxy"), QStringLiteral("health-minimum"),
                QStringLiteral("health-refresh"), QStringLiteral("access-log"),
                QStringLiteral("listen-backlog"), QStringLiteral("database-timeout"),
                QStringLiteral("shutdown-seconds"), QStringLiteral("list-max-age"), QStringLiteral("guide"),
                QStringLiteral("guide-every") },
            { QStringLiteral("trusted-proxy"), QStringLiteral("guide") }, 0, 0, "", &C::serve },
        { "import", "Add or replace channels from a channel file or an M3U playlist", ImportHelp,
            { QStringLiteral("db"), QStringLiteral("m3u"), QStringLiteral("country"),
                QStringLiteral("details") },
            {}, 0, 1, "FILE", &C::importFile },
        { "import-guide", "Give the channels the programmes of XMLTV guides", ImportGuideHelp,
            { QStringLiteral("db"), QStringLiteral("hours-back"), QStringLiteral("days-ahead"),
                QStringLiteral("at"), QStringLiteral("stall-timeout") },
            {}, 1, 1000, "FILE|URL", &C::importGuide },
        { "export", "Write the catalogue as a channel file", ExportHelp,
            { QStringLiteral("db"), QStringLiteral("details") }, {}, 1, 1, "FILE", &C::exportFile },
        { "pending", "List the submissions waiting for a moderator", PendingHelp, { QStringLiteral("db") },
            {}, 0, 0, "", &C::pending },
        { "approve", "Apply a waiting submission", ApproveHelp, { QStringLiteral("db") }, {}, 1, 1, "ID",
            &C::approve },
        { "reject", "Refuse a waiting submission", RejectHelp, { QStringLiteral("db") }, {}, 1, 1, "ID",
            &C::reject },
        { "health", "Tell what the play reports say about a stream", HealthHelp,
            { QStringLiteral("db"), QStringLiteral("minimum") }, {}, 1, 1, "CHANNEL_ID", &C::health },
        { "check", "Probe the streams and count the results as play reports", CheckHelp,
            { QStringLiteral("db"), QStringLiteral("channel"), QStringLiteral("parallel"),
                QStringLiteral("timeout") },
            { QStringLiteral("channel") }, 0, 0, "", &C::check },
        { "backup", "Write everything the archive holds into a new archive file", BackupHelp,
            { QStringLiteral("db") }, {}, 1, 1, "FILE", &C::backup },
        { "restore", "Copy an archive file into an empty archive", RestoreHelp, { QStringLiteral("db") }, {},
            1, 1, "FILE", &C::restore },
        { "announce", "Publish a program update or the start page's message", AnnounceHelp,
            { QStringLiteral("db"), QStringLiteral("message") }, {}, 0, 4,
            "VERSION PROGRAM SIGNATURE [STATEMENT]", &C::announce },
    } };
    return all;
}

// A linear search by name, for handlers that need their own row. The name has to be one from the
// table: the assertion catches a misspelt one only in debug builds.
const ArchiveCommandLine::Command& ArchiveCommandLine::commandNamed(const char* name)
{
    const auto& all = commands();
    const auto found = std::find_if(
        all.begin(), all.end(), [name](const Command& command) { return qstrcmp(command.name, name) == 0; });
    Q_ASSERT(found != all.end());
    return *found;
}

// Index 0 of the arguments is the program itself, so the command stands at 1. The row found for it
// drives parse(), and the handler's result is returned unchanged. A request for help ends in
// Success; a missing or unknown command, like a command line parse() refuses, gives UsageError
// before a handler is reached.
int ArchiveCommandLine::run(const QStringList& arguments)
{
    const QString name = arguments.value(1);
    // A bare "help" means the general text; with another word after it, it means the help of that
    // command.
    const bool helpWanted = name == QLatin1String("--help") || name == QLatin1String("-h")
        || (name == QLatin1String("help") && arguments.size() == 2);
    if (helpWanted) {
        QByteArray list;
        // Two spaces at least between a command and its summary, which is
        // where the manual page tells them apart.
        qsizetype width = 0;
        // The longest name, import-guide, has 12 characters, so the column is 14 wide and "serve"
        // is followed by 9 spaces.
        for (const Command& command : commands())
            width = std::max(width, qsizetype(qstrlen(command.name)) + 2);
        for (const Command& command : commands())
            list += "  " + QByteArray(command.name).leftJustified(width) + command.summary + '\n';
        m_out->write(QByteArray(GeneralHelp).replace("%COMMANDS%", list));
        return Success;
    }
    const bool helpOnCommand = name == QLatin1String("help");
    const QString commandName = helpOnCommand ? arguments.value(2) : name;
    if (commandName.isEmpty()) {
        fail(QStringLiteral("no command given (see %1 --help)").arg(Program));
        return UsageError;
    }
    for (const Command& command : commands()) {
        if (commandName != QLatin1String(command.name))
            continue;
        Arguments args;
        bool help = helpOnCommand;
        // The words from index 2 on belong to the command. For "help import" parse() is skipped,
        // so nothing behind the name is checked; --help among the options comes back through the
        // help flag, with parse() returning true.
        if (!help && !parse(command, arguments.mid(2), &args, &help))
            return UsageError;
        if (help) {
            m_out->write(helpText(command.help));
            return Success;
        }
        return (this->*command.handler)(args);
    }
    writeError(QStringLiteral("%1: unknown command \"%2\" (see %1 --help)").arg(Program, commandName));
    return UsageError;
}

// Sorts the words into arguments and options in one pass from left to right, then checks the
// number of arguments. A false result means that usageError() has already written the message.
// Once *help is set the rest goes unchecked, so --help works even where arguments are missing; the
// caller must look at it before it uses args.
bool ArchiveCommandLine::parse(const Command& command, const QStringList& words, Arguments* args, bool* help)
{
    bool optionsEnded = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        // A lone dash is an argument, since commands use it for the standard input or output.
        // After "--" each word is an argument, even one that begins with a dash.
        if (optionsEnded || !word.startsWith(QLatin1Char('-')) || word == QLatin1String("-")) {
            args->positional.append(word);
            continue;
        }
        if (word == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
            *help = true;
            return true;
        }
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        // Cuts the name out from behind the two dashes: in --db=x the equals sign is at 4, so 2
        // letters from position 2 give "db". Without an equals sign, -1 takes the rest of the
        // word.
        const QString option = word.mid(2, equals < 0 ? -1 : equals - 2);
        // The name was cut as if two dashes were there, so a word with a single one, such as -db,
        // has to be turned away by its beginning.
        if (!word.startsWith(QLatin1String("--")) || !command.valueOptions.contains(option)) {
            usageError(command, QStringLiteral("unknown option %1").arg(word.left(equals < 0 ? -1 : equals)));
            return false;
        }
        if (equals < 0 && i + 1 >= words.size()) {
            usageError(command, QStringLiteral("the option --%1 needs a value").arg(option));
            return false;
        }
        if (args->options.contains(option) && !command.repeatableOptions.contains(option)) {
            usageError(command, QStringLiteral("the option --%1 is given twice").arg(option));
            return false;
        }
        // The following word is taken as the value whatever it looks like, so "--m3u -" names the
        // standard input; ++i keeps the loop from reading it a second time. With "--option=" the
        // value is empty. Earlier values stay beside the new one, which is how the repeatable
        // options gather theirs.
        args->options.insert(option, equals < 0 ? words[++i] : word.mid(equals + 1));
    }
    if (args->positional.size() < command.minArguments) {
        usageError(command, QStringLiteral("missing %1").arg(QLatin1String(command.argumentsName)));
        return false;
    }
    if (args->positional.size() > command.maxArguments) {
        usageError(command,
            QStringLiteral("unexpected argument \"%1\"").arg(args->positional.value(command.maxArguments)));
        return false;
    }
    return true;
}

// Returns Failure so that a handler can write the message and leave in one statement. Callers that
// return a bool, an id or UsageError ignore the value.
int ArchiveCommandLine::fail(const QString& message)
{
    writeError(Program + QStringLiteral(": ") + message);
    return Failure;
}

// Leaves *value as it is when the option was not given, so the caller puts the default there
// first. Both bounds are allowed values. For text toInt() cannot read as a whole, such as 10s, or
// a number out of range, the usage message is written and false comes back, upon which the callers
// return UsageError.
bool ArchiveCommandLine::numberOption(
    const Command& command, const Arguments& args, const QString& option, int min, int max, int* value)
{
    if (!args.options.contains(option))
        return true;
    bool ok = false;
    const int given = args.value(option).toInt(&ok);
    if (!ok || given < min || given > max) {
        usageError(
            command, QStringLiteral("--%1 takes a whole number from %2 to %3").arg(option).arg(min).arg(max));
        return false;
    }
    *value = given;
    return true;
}

// The counterpart of fail() for a command used wrongly: the message points to that command's own
// help, and the result is UsageError.
int ArchiveCommandLine::usageError(const Command& command, const QString& message)
{
    const QString name = Program + QLatin1Char(' ') + QLatin1String(command.name);
    writeError(QStringLiteral("%1: %2 (see %1 --help)").arg(name, message));
    return UsageError;
}

// Messages carry paths and arguments as they were typed, so the whole line is escaped; the line
// feed is added afterwards and stays a real one.
void ArchiveCommandLine::writeError(const QString& line)
{
    m_err->write(escapedForTerminal(line.toUtf8()) + '\n');
}

// Escaped like the errors, for report lines. Output with a layout of its own, such as the exported
// channel file, goes to m_out directly.
void ArchiveCommandLine::print(const QByteArray& line)
{
    m_out->write(escapedForTerminal(line) + '\n');
}

// Writes its own message on failure, so the callers add none. create is true for the commands that
// may start an archive (serve, the imports, restore as to its target, and announce) and false for
// those that need one with something in it, where a mistyped path should give an error and not a
// new, empty file.
bool ArchiveCommandLine::openDatabase(const Arguments& args, ArchiveDatabase* database, bool create)
{
    const QString address = args.value(QStringLiteral("db"));
    if (address.isEmpty()) {
        fail(QStringLiteral("the option --db is required"));
        return false;
    }
    QString error;
    const auto creation
        = create ? ArchiveDatabase::Creation::CreateIfMissing : ArchiveDatabase::Creation::OpenExisting;
    if (!database->open(address, creation, &error)) {
        fail(QStringLiteral("cannot open the archive %1: %2")
                 .arg(ArchiveDatabase::displayAddress(address), error));
        return false;
    }
    return true;
}

// Checks the command line before it opens the archive or listens, then stays in the event loop
// until that is told to quit. The order of the local variables matters: they are destroyed in
// reverse, so the server goes before the clock, the database and the access log it was given, and
// the log before the file it writes to.
int ArchiveCommandLine::serve(const Arguments& args)
{
    ArchiveServer::Options options;
    for (const QString& proxy : args.options.values(QStringLiteral("trusted-proxy"))) {
        QHostAddress address;
        if (!address.setAddress(proxy))
            return fail(QStringLiteral("the trusted proxy \"%1\" is not an IP address").arg(proxy));
        options.trustedProxies.append(address);
    }
    if (!numberOption(commandNamed("serve"), args, QStringLiteral("health-minimum"), 1, 1000000,
            &options.healthMinimumTries))
        return UsageError;
    // The option counts in seconds, the server in milliseconds: the default is converted for
    // numberOption() to keep or replace, then converted back. 0 is allowed; the largest value,
    // 3600, becomes 3600000.
    int refreshSeconds = options.healthRefreshMilliseconds / 1000;
    if (!numberOption(
            commandNamed("serve"), args, QStringLiteral("health-refresh"), 0, 3600, &refreshSeconds))
        return UsageError;
    options.healthRefreshMilliseconds = refreshSeconds * 1000;
    const QString every = args.value(QStringLiteral("guide-every"));
    // The default of 6h runs through the same parser as an interval that was given. A result of 0
    // stands for text the parser does not take.
    const qint64 guideInterval
        = GuideRefresher::parseInterval(every.isEmpty() ? QStringLiteral("6h") : every);
    if (guideInterval == 0)
        return fail(QStringLiteral("--guide-every needs an interval of a minute or more, such as 6h or 30m"));
    if (!every.isEmpty() && !args.options.contains(QStringLiteral("guide")))
        return fail(QStringLiteral("--guide-every goes with --guide"));
    options.streamsFolder = args.value(QStringLiteral("streams"));
    if (!options.streamsFolder.isEmpty() && !QFileInfo(options.streamsFolder).isDir())
        return fail(QStringLiteral("the streams folder %1 does not exist").arg(options.streamsFolder));
    constexpr int MillisecondsPerSecond = 1000;
    constexpr int LargestSeconds = 24 * 3600;
    int databaseSeconds = options.databaseTimeoutMs / MillisecondsPerSecond;
    int shutdownSeconds = 10;
    const Command& serveCommand = commandNamed("serve");
    // Joined with ||, so the first bad option ends the checks and just one message is written. A
    // day is the most the options in seconds accept: 86400 becomes 86400000 milliseconds, which
    // still fits an int.
    if (!numberOption(
            serveCommand, args, QStringLiteral("listen-backlog"), 1, 1 << 20, &options.listenBacklog)
        || !numberOption(
            serveCommand, args, QStringLiteral("database-timeout"), 1, LargestSeconds, &databaseSeconds)
        || !numberOption(
            serveCommand, args, QStringLiteral("shutdown-seconds"), 0, LargestSeconds, &shutdownSeconds)
        || !numberOption(serveCommand, args, QStringLiteral("list-max-age"), 0, LargestSeconds,
            &options.listMaxAgeSeconds))
        return UsageError;
    options.databaseTimeoutMs = databaseSeconds * MillisecondsPerSecond;
    const int shutdownMilliseconds = shutdownSeconds * MillisecondsPerSecond;
    QFile accessFile;
    std::unique_ptr<AccessLog> accessLog;
    if (args.options.contains(QStringLiteral("access-log"))) {
        const QString path = args.value(QStringLiteral("access-log"));
        const bool opened = path == QLatin1String("-")
            ? accessFile.open(stdout, QIODevice::WriteOnly)
            : (accessFile.setFileName(path), accessFile.open(QIODevice::WriteOnly | QIODevice::Append));
        if (!opened)
            return fail(
                QStringLiteral("cannot write the access log %1: %2").arg(path, accessFile.errorString()));
        accessLog = std::make_unique<AccessLog>(&accessFile);
        // The lambda holds a bare pointer: accessLog keeps the object until serve() returns, and
        // the server, declared later, is gone before it.
        options.accessLog = [log = accessLog.get()](const ServerLog::Access& access) { log->add(access); };
    }
    const QString listen = args.options.contains(QStringLiteral("listen"))
        ? args.value(QStringLiteral("listen"))
        : QStringLiteral("127.0.0.1:8080");
    QHostAddress host;
    quint16 port = 0;
    if (!parseListenAddress(listen, &host, &port))
        return fail(
            QStringLiteral("cannot listen on \"%1\": give an IP address and a port, such as 127.0.0.1:8080")
                .arg(listen));
    ArchiveDatabase database;
    if (!openDatabase(args, &database, true))
        return Failure;
    raiseOpenFileLimit();
    // From here on what the server has to say goes to the standard error
    // output as records of one line.
    ServerLog::install(stderr);
    const Clock clock;
    ArchiveServer server(&database, &clock, options);
    QString error;
    // The port returned is the one in use, which differs from the one asked for when that was 0. A
    // returned 0 means failure.
    port = server.listenOn(host, port, &error);
    if (port == 0)
        return fail(QStringLiteral("cannot listen on %1: %2").arg(listen, error));
    // An IPv6 address holds colons itself and needs brackets in a URL to keep it apart from the
    // port.
    const QString shownHost = host.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
        : host.toString();
    print(QStringLiteral("Serving %1 on http://%2:%3/")
              .arg(ArchiveDatabase::displayAddress(args.value(QStringLiteral("db"))), shownHost)
              .arg(port)
              .toUtf8());
    // Pushes the line out of the file's buffer at once: the event loop that follows may run for
    // days, and whoever asked for port 0 learns the port from this line. The cast gives null for
    // an output that is no file.
    if (auto* file = qobject_cast<QFile*>(m_out))
        file->flush();
    // Guides come in by a process of their own, as import-guide does.
    std::unique_ptr<GuideRefresher> guides;
    const QStringList guideAddresses = args.options.values(QStringLiteral("guide"));
    if (!guideAddresses.isEmpty()) {
        QStringList importArguments { QStringLiteral("import-guide"), QStringLiteral("--db"),
            args.value(QStringLiteral("db")) };
        // QMultiHash hands the values over last first.
        for (auto address = guideAddresses.crbegin(); address != guideAddresses.crend(); ++address)
            importArguments.append(*address);
        guides = std::make_unique<GuideRefresher>(
            QCoreApplication::applicationFilePath(), importArguments, guideInterval);
        guides->start();
    }
    // The server is captured by reference. That holds because the lambda runs only from the event
    // loop, and serve() destroys the server only after exec() has returned.
    onStopSignals([&server, shutdownMilliseconds] {
        qInfo("telvoran-archive: shutting down: no new connections, the answers underway go out");
        // The callback handed over is what ends the event loop after a first signal and lets
        // exec() below return.
        server.shutDown(shutdownMilliseconds, [] { QCoreApplication::quit(); });
    });
    const int status = QCoreApplication::exec();
    if (accessLog)
        accessLog->flush();
    return status == 0 ? Success : Failure;
}

// Sorts out which form was asked for, reads the files, and opens the archive last. The table
// allows 0 or 1 argument, so the combinations of FILE, --details, --m3u and --country are judged
// here, each with its own message. Index 1 is the place of import in commands().
int ArchiveCommandLine::importFile(const Arguments& args)
{
    const Command& command = commands()[1];
    const bool playlist = args.options.contains(QStringLiteral("m3u"));
    const bool withDetails = args.options.contains(QStringLiteral("details"));
    if (!playlist && !withDetails && args.positional.isEmpty())
        return usageError(command, QStringLiteral("missing FILE or --m3u PLAYLIST"));
    if (playlist && !args.positional.isEmpty())
        return usageError(command, QStringLiteral("give FILE or --m3u PLAYLIST, not both"));
    if (playlist && withDetails)
        return usageError(command, QStringLiteral("--details goes with FILE: a playlist carries its own"));
    if (!playlist && args.options.contains(QStringLiteral("country")))
        return usageError(command, QStringLiteral("--country goes with --m3u"));
    if (playlist)
        return importPlaylist(args);
    // Both files are read before the archive is touched: a broken one
    // changes nothing.
    QString error;
    ArchiveImport::DetailsFile details;
    const QString detailsPath = args.value(QStringLiteral("details"));
    if (withDetails) {
        QByteArray bytes;
        if (!readWholeFile(detailsPath, &bytes, &error, ChannelDetailsStore::MaxTextBytes))
            return fail(error);
        details = ArchiveImport::readDetailsFile(bytes);
        if (!details.isDetails)
            return fail(QStringLiteral("%1 is not a details file: its first line names no \"id\" column")
                            .arg(detailsPath));
    }
    const QString path = args.positional.value(0);
    QByteArray bytes;
    if (!path.isEmpty() && !readWholeFile(path, &bytes, &error))
        return fail(error);
    ArchiveDatabase database;
    if (!openDatabase(args, &database, true))
        return Failure;
    if (path.isEmpty())
        return importDetails(database, detailsPath, details);
    const ArchiveImport::ChannelFile file = ArchiveImport::readChannelFile(bytes);
    // The parsed channels are in file by now, so the raw bytes need not stay in memory through the
    // database work.
    bytes.clear();
    const QList<ArchiveChannel>& channels = file.channels;
    int added = 0;
    int replaced = 0;
    if (!database.importChannels(channels, &added, &replaced))
        return fail(QStringLiteral("cannot import %1: %2").arg(path, database.lastError()));
    QString report = QStringLiteral("Imported %1 channels: %2 added, %3 replaced")
                         .arg(channels.size())
                         .arg(added)
                         .arg(replaced);
    if (file.skipped > 0)
        report += QStringLiteral("; %1 lines without a name or stream address skipped").arg(file.skipped);
    if (file.oversized > 0)
        report += QStringLiteral("; %1 lines with a text longer than the archive keeps skipped")
                      .arg(file.oversized);
    print(report.toUtf8() + '.');
    // Channels first, details second: details are stored only for ids the archive has, so those of
    // channels added just now would be skipped the other way round.
    return withDetails ? importDetails(database, detailsPath, details) : Success;
}

int ArchiveCommandLine::importDetails(
    ArchiveDatabase& database, const QString& path, const ArchiveImport::DetailsFile& file)
{
    int stored = 0;
    int unknown = 0;
    if (!database.setChannelDetails(file.details, &stored, &unknown))
        return fail(QStringLiteral("cannot import %1: %2").arg(path, database.lastError()));
    QByteArray report
        = "Imported the details of " + QByteArray::number(stored) + " channels from " + path.toUtf8();
    QList<QByteArray> skipped;
    // Ids that cannot be the archive's and ids it merely lacks mean the same to the reader of the
    // report, so the counts are added: 2 of one kind and 3 of the other read as 5.
    if (unknown + file.notArchiveIds > 0)
        skipped << QByteArray::number(unknown + file.notArchiveIds)
                + " of channels the archive does not have";
    if (file.skippedLines > 0)
        skipped << QByteArray::number(file.skippedLines) + " lines without an archive id or too long";
    if (!skipped.isEmpty())
        report += "; skipped " + skipped.join("; ");
    if (file.refusedValues > 0)
        report += "; left out " + QByteArray::number(file.refusedValues)
            + " values no player should get (addresses that are not http or https, control characters, "
              "texts too long)";
    print(report + '.');
    return Success;
}

// Matches the playlist against the catalogue in memory and then stores the result: channels()
// reads what is known, mergePlaylist() finds the entries whose address is among it, and
// mergeChannels() writes. A file that is empty or no playlist is refused before the archive is
// opened, so it does not leave a new SQLite file behind.
int ArchiveCommandLine::importPlaylist(const Arguments& args)
{
    const QString path = args.value(QStringLiteral("m3u"));
    const QByteArray country = args.value(QStringLiteral("country")).toUtf8();
    QByteArray bytes;
    QString error;
    if (!readWholeFile(path, &bytes, &error, M3u::MaxPlaylistBytes))
        return fail(error);
    const M3u::ReadResult playlist = M3u::read(bytes);
    bytes.clear();
    if (playlist.error == M3u::ReadResult::Error::Empty)
        return fail(QStringLiteral("%1 is empty").arg(path));
    if (playlist.error == M3u::ReadResult::Error::NotAPlaylist)
        return fail(QStringLiteral("%1 is not an M3U playlist").arg(path));
    ArchiveDatabase database;
    if (!openDatabase(args, &database, true))
        return Failure;
    QList<ArchiveChannel> known;
    if (!database.channels(&known))
        return fail(QStringLiteral("cannot read the catalogue: %1").arg(database.lastError()));
    const ArchiveImport::PlaylistMerge merge = ArchiveImport::mergePlaylist(known, playlist.entries, country);
    const QList<ArchiveChannel>& channels = merge.channels;
    int added = 0;
    int updated = 0;
    if (!database.mergeChannels(channels, &added, &updated))
        return fail(QStringLiteral("cannot import %1: %2").arg(path, database.lastError()));
    QByteArray report = "Imported " + QByteArray::number(channels.size()) + " channels from " + path.toUtf8()
        + ": " + QByteArray::number(added) + " added, " + QByteArray::number(updated) + " updated";
    QList<QByteArray> skipped;
    if (merge.repeated > 0)
        skipped << QByteArray::number(merge.repeated) + " repeating an address given before";
    if (merge.oversized > 0)
        skipped << QByteArray::number(merge.oversized) + " with a text longer than the archive keeps";
    for (const auto& [reason, text] : PlaylistSkipTexts) {
        const M3u::SkippedEntries& entries = playlist.skippedFor(reason);
        if (entries.count > 0)
            skipped << QByteArray::number(entries.count) + ' ' + text + " (the first on line "
                    + QByteArray::number(entries.firstLine) + ')';
    }
    if (!skipped.isEmpty())
        report += "; skipped " + skipped.join("; ");
    print(report + '.');
    return Success;
}

// Takes the sources one after another, each with a GuideImport and a replacement in the store of
// its own. A guide that cannot be read is reported and the next one still has its turn, but the
// command then ends with Failure; an error of the database ends it at once, without trying the
// rest.
int ArchiveCommandLine::importGuide(const Arguments& args)
{
    const Command& command = commands()[2];
    const auto number = [&](const char* option, double fallback, double* value) {
        const QString text = args.value(QLatin1String(option));
        bool ok = true;
        *value = text.isEmpty() ? fallback : text.toDouble(&ok);
        return ok && *value >= 0 && *value <= 1000;
    };
    double hoursBack = 0;
    double daysAhead = 0;
    double stallSeconds = 0;
    if (!number("hours-back", 12, &hoursBack))
        return usageError(command, QStringLiteral("--hours-back needs a number of hours"));
    if (!number("days-ahead", 8, &daysAhead))
        return usageError(command, QStringLiteral("--days-ahead needs a number of days"));
    if (!number("stall-timeout", 60, &stallSeconds) || stallSeconds == 0)
        return usageError(command, QStringLiteral("--stall-timeout needs a number of seconds"));
    // One moment for the whole run: the window of each guide is counted from it, however long the
    // downloads take.
    qint64 now = Clock().now().toSecsSinceEpoch();
    if (args.options.contains(QStringLiteral("at"))) {
        const std::optional<qint64> at = parseXmltvTime(args.value(QStringLiteral("at")).toLatin1());
        if (!at)
            return usageError(command, QStringLiteral("--at needs a time such as 20270101120000 +0000"));
        now = *at;
    }
    ArchiveDatabase database;
    if (!openDatabase(args, &database, true))
        return Failure;
    GuideStore store(&database);
    GuideImport::Options options;
    // The window is in seconds: with the defaults it reaches from 43200 before now to 691200 after
    // it. The cast drops whatever a fraction leaves below a second.
    options.keepFrom = now - qint64(hoursBack * 3600);
    options.keepUntil = now + qint64(daysAhead * 86400);
    int result = Success;
    for (const QString& source : args.positional) {
        QList<GuideStore::CatalogueChannel> catalogue;
        if (!store.catalogueChannels(&catalogue))
            return fail(QStringLiteral("cannot read the catalogue: %1").arg(store.lastError()));
        // The reader hands what it parses to this import, which gathers it; the store is not
        // written to until the source has been read successfully to its end.
        GuideImport import(catalogue, options);
        XmltvReader reader(&import);
        QString error;
        if (!readGuideSource(source, &reader, int(stallSeconds * 1000), &error)) {
            result = fail(QStringLiteral("%1: %2; the guide was not imported").arg(source, error));
            continue;
        }
        // Stored as each schedule is made: the whole guide is never held
        // twice.
        const bool stored = store.beginReplace(now)
            && import.finish(
                [&store](const GuideStore::Schedule& schedule) { return store.addSchedule(schedule); })
            && store.endReplace(options.keepFrom);
        // The && chain stops at the first step that fails, so endReplace() runs only when
        // beginReplace() and finish() both succeeded.
        if (!stored)
            return fail(QStringLiteral("cannot store the guide of %1: %2").arg(source, store.lastError()));
        const GuideImport::Report& r = import.report();
        const auto n = [](qint64 value) { return QByteArray::number(value); };
        print("Imported " + source.toUtf8() + ": " + n(r.guideChannels) + " guide channels, "
            + n(r.programmes) + " programmes; " + n(r.matchedGuideChannels) + " guide channels matched "
            + n(r.matchedChannels) + " channels (" + n(r.byGuideId) + " by guide id, " + n(r.byChannelPart)
            + " by guide id without feed, " + n(r.byName) + " by name); " + n(r.stored)
            + " programmes stored.");
        QList<QByteArray> skipped;
        const std::pair<qint64, const char*> reasons[] = {
            { r.unmatched, "of guide channels that matched nothing" },
            { r.outsideWindow, "outside the time kept" },
            { r.badTime, "with a time that is no time" },
            { r.endsBeforeStart, "that end before they start" },
            { r.noTitle, "without a title" },
            { r.tooLong, "with a text longer than the archive keeps" },
            { r.overBudget, "beyond what the archive reads of one guide" },
            { r.repeated, "starting with or within another one" },
            { r.openEnded, "without an end" },
        };
        for (const auto& [count, reason] : reasons) {
            if (count > 0)
                skipped << n(count) + ' ' + reason;
        }
        if (!skipped.isEmpty())
            print("Left out programmes: " + skipped.join("; ") + '.');
        if (r.shortened > 0)
            print(n(r.shortened) + " programmes that ran into the next one now end where it starts.");
        if (!r.unmatchedChannels.isEmpty()) {
            print("Guide channels that matched nothing (" + n(r.unmatchedChannels.size()) + "):");
            for (const auto& [id, name] : r.unmatchedChannels)
                print("  " + id + (name.isEmpty() ? QByteArray() : " (" + name + ")"));
        }
    }
    return result;
}

// Reads the catalogue and builds both files in memory before it writes either, so a catalogue that
// cannot be read leaves existing files alone. The details go out first; if they cannot be written,
// the channel file is not written either.
int ArchiveCommandLine::exportFile(const Arguments& args)
{
    // The standard output can carry only one file, and that place is the channel file's.
    if (args.value(QStringLiteral("details")) == QLatin1String("-"))
        return usageError(commands()[3], QStringLiteral("the details go to a file of their own"));
    ArchiveDatabase database;
    if (!openDatabase(args, &database, false))
        return Failure;
    QList<ArchiveChannel> channels;
    if (!database.channels(&channels))
        return fail(QStringLiteral("cannot read the catalogue: %1").arg(database.lastError()));
    QByteArray file;
    for (const ArchiveChannel& channel : channels)
        appendChannelLine(&file, channel);
    // Begins with the line that names the columns, by which "import --details" recognises the
    // file.
    QByteArray details = ChannelDetailsStore::headerLine();
    int withDetails = 0;
    for (const ArchiveChannel& channel : channels) {
        if (!channel.details.isEmpty()) {
            ChannelDetailsStore::appendLine(&details, QByteArray::number(channel.id), channel.details);
            ++withDetails;
        }
    }
    const QString detailsPath = args.value(QStringLiteral("details"));
    if (!detailsPath.isEmpty() && !writeFileAtomically(detailsPath, details))
        return fail(QStringLiteral("cannot write %1").arg(detailsPath));
    const QString path = args.positional.value(0);
    // No report in this case: it would end up within the channel file on the same output.
    if (path == QLatin1String("-")) {
        m_out->write(file);
        return Success;
    }
    if (!writeFileAtomically(path, file))
        return fail(QStringLiteral("cannot write %1").arg(path));
    print(QStringLiteral("Exported %1 channels to %2.").arg(channels.size()).arg(path).toUtf8());
    if (!detailsPath.isEmpty())
        print(QStringLiteral("Exported the details of %1 channels to %2.")
                  .arg(withDetails)
                  .arg(detailsPath)
                  .toUtf8());
    return Success;
}

// Tabs within a text become spaces and the rest is then escaped, so that no text of a submission
// can add a column to its line. The 13 columns must stay in the order of the heading.
int ArchiveCommandLine::pending(const Arguments& args)
{
    ArchiveDatabase database;
    if (!openDatabase(args, &database, false))
        return Failure;
    QList<ChannelSubmission> submissions;
    if (!database.pendingSubmissions(&submissions))
        return fail(QStringLiteral("cannot read the submissions: %1").arg(database.lastError()));
    if (submissions.isEmpty()) {
        print("Nothing is waiting for a moderator.");
        return Success;
    }
    // Goes straight to m_out, because print() would pass the tabs between the columns through the
    // escaping.
    m_out->write("id\tkind\tchannel\trating\tname\tstream\tbitrate\ttype\thomepage\tcountry\tcategory\t"
                 "description\taddress\n");
    for (const ChannelSubmission& s : submissions) {
        const ChannelFields& f = s.fields;
        const QList<QByteArray> columns {
            QByteArray::number(s.id),
            s.isCorrection() ? QByteArrayLiteral("correction") : QByteArrayLiteral("new"),
            s.isCorrection() ? QByteArray::number(s.channelId) : QByteArrayLiteral("-"),
            QByteArray::number(s.rating),
            f.name,
            f.streamUrl,
            QByteArray::number(f.bitrate),
            f.mediaType,
            f.homepage,
            f.country,
            f.category,
            f.comment,
            s.address.toUtf8(),
        };
        QByteArray line;
        for (const QByteArray& column : columns)
            line += escapedForTerminal(withoutTabs(column)) + '\t';
        // Each column was followed by a tab; the last one becomes the line end.
        line.back() = '\n';
        if (!s.details.isEmpty()) {
            line += "\tdetails";
            for (int field = 0; field < ChannelDetails::FieldCount; ++field) {
                // Tests whether the detail was given, not whether it has text: one given as empty
                // shows as its key and an equals sign.
                if (const std::optional<QByteArray>& value = s.details.values[size_t(field)])
                    line += QByteArray("\t") + ArchiveProtocol::DetailKeys[size_t(field)] + '='
                        + escapedForTerminal(withoutTabs(*value));
            }
            line += '\n';
        }
        m_out->write(line);
    }
    return Success;
}

// The shared start of approve() and reject(). A result of 0 means that a message has already been
// written, so the callers just return Failure; this works because parseStrictId() gives 0 for text
// that is no number, which rules out 0 as an id. The number is checked first, so a mistyped one
// does not touch the archive.
qint64 ArchiveCommandLine::openForSubmission(const Arguments& args, ArchiveDatabase* database)
{
    const qint64 id = parseStrictId(args.positional.value(0).toLatin1());
    if (id == 0) {
        fail(QStringLiteral("\"%1\" is not a submission number").arg(args.positional.value(0)));
        return 0;
    }
    return openDatabase(args, database, false) ? id : 0;
}

int ArchiveCommandLine::approve(const Arguments& args)
{
    ArchiveDatabase database;
    const qint64 id = openForSubmission(args, &database);
    if (id == 0)
        return Failure;
    qint64 channelId = 0;
    QString error;
    if (!database.approve(id, &channelId, &error))
        return fail(QStringLiteral("cannot approve submission %1: %2").arg(id).arg(error));
    print(QStringLiteral("Approved submission %1: channel %2.").arg(id).arg(channelId).toUtf8());
    return Success;
}

int ArchiveCommandLine::reject(const Arguments& args)
{
    ArchiveDatabase database;
    const qint64 id = openForSubmission(args, &database);
    if (id == 0)
        return Failure;
    QString error;
    if (!database.reject(id, &error))
        return fail(QStringLiteral("cannot reject submission %1: %2").arg(id).arg(error));
    print(QStringLiteral("Rejected submission %1.").arg(id).toUtf8());
    return Success;
}

namespace {
// What a copy of an archive holds, for its report: "3 channels, 12 votes, ..."
QString copiedRows(const QList<std::pair<QString, qint64>>& copied)
{
    // Underscores in table names become spaces, so 12 rows of a table named some_table read as "12
    // some table".
    QStringList parts;
    for (const auto& [table, rows] : copied)
        parts.append(QStringLiteral("%1 %2").arg(rows).arg(
            QString(table).replace(QLatin1Char('_'), QLatin1Char(' '))));
    return parts.join(QStringLiteral(", "));
}
}

// Copies into a file beside the wanted one and renames it at the end. The steps depend on each
// other: a leftover goes first, the copy must be closed before it is moved, and the wanted name
// appears only once the copy has succeeded.
int ArchiveCommandLine::backup(const Arguments& args)
{
    const QString path = args.positional.value(0);
    if (QFileInfo::exists(path))
        return fail(QStringLiteral("%1 exists already; a backup goes into a new file").arg(path));
    ArchiveDatabase source;
    if (!openDatabase(args, &source, false))
        return Failure;
    // Written beside its place and moved there whole: a backup cut short
    // is never taken for one.
    const QString partial = path + QStringLiteral(".partial");
    // A leftover of an interrupted run would otherwise be opened as the target, with its old rows
    // in it.
    QFile::remove(partial);
    QList<std::pair<QString, qint64>> copied;
    {
        // The inner block ends this object's life, and with it the connection, before the file is
        // renamed below.
        ArchiveDatabase target;
        QString error;
        if (!target.open(partial, ArchiveDatabase::Creation::CreateIfMissing, &error))
            return fail(QStringLiteral("cannot write %1: %2").arg(path, error));
        if (!source.copyInto(target, &copied)) {
            QFile::remove(partial);
            return fail(QStringLiteral("cannot back up the archive: %1").arg(source.lastError()));
        }
    }
    // SQLite names its write-ahead log and shared-memory file after the database; they would not
    // follow the rename and would stay behind beside the backup.
    QFile::remove(partial + QStringLiteral("-wal"));
    QFile::remove(partial + QStringLiteral("-shm"));
    // QFile::rename() does not overwrite, so a file that appeared under this name since the check
    // at the start stays as it is, and the backup fails.
    if (!QFile::rename(partial, path)) {
        QFile::remove(partial);
        return fail(QStringLiteral("cannot write %1").arg(path));
    }
    print(QStringLiteral("Backed up %1 to %2.").arg(copiedRows(copied), path).toUtf8());
    return Success;
}

// Reads the archive file through a temporary copy and writes only into a target that isEmpty() has
// confirmed as empty. The source is opened first, so a file that is no archive ends the command
// before a target is created.
int ArchiveCommandLine::restore(const Arguments& args)
{
    const QString path = args.positional.value(0);
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("there is no archive file at %1").arg(path));
    // An older file is brought up to date on the way: on a copy of it,
    // which holds what its write-ahead log holds too.
    QTemporaryDir work;
    // The folder is removed when work is destroyed, which comes after source, declared later, has
    // closed the copy inside it.
    const QString copy = work.filePath(QStringLiteral("archive.db"));
    QString error;
    if (!work.isValid() || !ArchiveDatabase::copySqliteFile(path, copy, &error))
        return fail(QStringLiteral("cannot read %1: %2").arg(path, error));
    ArchiveDatabase source;
    if (!source.open(copy, ArchiveDatabase::Creation::OpenExisting, &error))
        return fail(QStringLiteral("%1 is not an archive: %2").arg(path, error));
    ArchiveDatabase target;
    if (!openDatabase(args, &target, true))
        return Failure;
    bool empty = false;
    // Gives two answers: the return value tells whether the archive could be asked, and empty what
    // it said. Only the second decides whether the copy may start, as ids are carried over
    // unchanged and could clash with rows already there.
    if (!target.isEmpty(&empty))
        return fail(QStringLiteral("cannot read the archive: %1").arg(target.lastError()));
    if (!empty)
        return fail(QStringLiteral("the archive %1 holds channels or votes already; restore into a new one")
                        .arg(ArchiveDatabase::displayAddress(args.value(QStringLiteral("db")))));
    QList<std::pair<QString, qint64>> copied;
    if (!source.copyInto(target, &copied))
        return fail(QStringLiteral("cannot restore %1: %2").arg(path, source.lastError()));
    print(QStringLiteral("Restored %1 from %2.").arg(copiedRows(copied), path).toUtf8());
    return Success;
}

// Takes a program version, a message or both. The files are read and judged by
// Announcement::fromInput() before the archive is opened, so bad input changes nothing. The
// version is published before the message; should the message then fail, the version is already
// out. commands().back() relies on announce being the last row.
int ArchiveCommandLine::announce(const Arguments& args)
{
    const Command& command = commands().back();
    // Presence is what counts: --message with an empty text still sets the message, to an empty
    // one.
    const bool hasMessage = args.options.contains(QStringLiteral("message"));
    if (args.positional.isEmpty() && !hasMessage)
        return usageError(command, QStringLiteral("missing VERSION PROGRAM SIGNATURE or --message"));
    // The table's bounds of 0 to 4 let 1 and 2 arguments through, and both are too few: version,
    // program and signature go together, and only the statement may be left out.
    if (!args.positional.isEmpty() && args.positional.size() != 3 && args.positional.size() != 4)
        return usageError(command, QStringLiteral("give VERSION, PROGRAM and SIGNATURE together"));
    const QByteArray message = args.value(QStringLiteral("message")).toUtf8();
    // Counted after the conversion to UTF-8: 500 letters of two bytes each just fit.
    if (message.size() > 1000)
        return fail(QStringLiteral("the message is longer than 1000 bytes"));
    Announcement announcement;
    if (!args.positional.isEmpty()) {
        Announcement::Input input;
        input.version = args.positional[0].toUtf8();
        input.versionArgument = args.positional[0];
        input.programName = args.positional[1];
        input.signatureName = args.positional[2];
        QString error;
        if (!readWholeFile(args.positional[1], &input.program, &error)
            || !readWholeFile(args.positional[2], &input.signature, &error))
            return fail(error);
        if (args.positional.size() == 4) {
            input.releaseName = args.positional[3];
            QByteArray release;
            if (!readWholeFile(args.positional[3], &release, &error))
                return fail(error);
            // Set only when a fourth argument was given, so that fromInput() can tell a missing
            // statement from an empty file.
            input.release = release;
        }
        const std::optional<Announcement> made = Announcement::fromInput(input, &error);
        if (!made)
            return fail(error);
        announcement = *made;
    }
    ArchiveDatabase database;
    if (!openDatabase(args, &database, true))
        return Failure;
    if (!announcement.isEmpty()) {
        if (!database.announce(announcement))
            return fail(QStringLiteral("cannot announce the update: %1").arg(database.lastError()));
        print("Announced version " + announcement.version + ": "
            + QByteArray::number(announcement.program.size()) + " bytes, MD5 " + announcement.md5 + '.');
    }
    if (hasMessage) {
        if (!database.setSiteMessage(message))
            return fail(QStringLiteral("cannot set the message: %1").arg(database.lastError()));
        print("The start page's message is now: " + message);
    }
    return Success;
}

// Works out the verdict for one channel from its hourly counts and prints it with the plays, the
// kinds of failure and the mean time to the first picture. The verdict and the tries come from
// derive(), while the failures are added up here from the same counts.
int ArchiveCommandLine::health(const Arguments& args)
{
    const Command& command = commandNamed("health");
    bool ok = false;
    const qint64 channelId = args.positional.value(0).toLongLong(&ok);
    if (!ok || channelId <= 0)
        return usageError(command, QStringLiteral("CHANNEL_ID is a channel's number"));
    int minimum = StreamHealthRules::DefaultMinimumTries;
    if (!numberOption(command, args, QStringLiteral("minimum"), 1, 1000000, &minimum))
        return UsageError;
    ArchiveDatabase database;
    if (!openDatabase(args, &database, false))
        return Failure;
    QList<ArchiveChannel> channels;
    if (!database.channels(&channels))
        return fail(QStringLiteral("cannot read the channels: %1").arg(database.lastError()));
    // Looks the channel up for its name, and so that an unknown id gives an error and not a
    // verdict drawn from no reports.
    const auto channel = std::find_if(channels.cbegin(), channels.cend(),
        [channelId](const ArchiveChannel& c) { return c.id == channelId; });
    if (channel == channels.cend())
        return fail(QStringLiteral("the archive has no channel %1").arg(channelId));
    const qint64 hour = StreamHealthRules::hourOf(QDateTime::currentSecsSinceEpoch());
    QList<HealthCount> counts;
    // The current hour is part of the window, hence the + 1: were HealthHours 24 and the hour
    // 1000, the counts would start at 977, and 977 to 1000 are 24 hours.
    if (!database.healthCounts(hour - ArchiveProtocol::HealthHours + 1, channelId, &counts))
        return fail(QStringLiteral("cannot read the reports: %1").arg(database.lastError()));
    const StreamHealth stream = StreamHealthRules::derive(counts, hour, minimum).value(channelId);
    using ArchiveProtocol::StreamVerdictWords;
    print("Channel " + QByteArray::number(channelId) + " (" + channel->name
        + "): " + StreamVerdictWords[size_t(StreamHealthRules::verdictOf(stream, minimum))]);
    print("Played " + QByteArray::number(stream.plays) + " of " + QByteArray::number(stream.tries)
        + " tries in the last " + QByteArray::number(ArchiveProtocol::HealthHours) + " hours.");
    std::array<qint64, ArchiveProtocol::PlayOutcomeCount> byOutcome {};
    for (const HealthCount& count : counts) {
        if (hour - count.hour < ArchiveProtocol::HealthHours)
            byOutcome[size_t(count.outcome)] += count.reports;
    }
    QByteArray failures;
    for (int i = 1; i < ArchiveProtocol::PlayOutcomeCount; ++i) {
        if (byOutcome[size_t(i)] > 0)
            failures += (failures.isEmpty() ? "" : ", ")
                + QByteArray(ArchiveProtocol::PlayOutcomeWords[size_t(i)]) + ' '
                + QByteArray::number(byOutcome[size_t(i)]);
    }
    if (!failures.isEmpty())
        print("Failed: " + failures + '.');
    // Without plays there is no mean, and the division would have 0 as its divisor. A sum of 4500
    // milliseconds over 3 plays gives 1.5 s.
    if (stream.plays > 0)
        print("First picture after "
            + QByteArray::number(double(stream.firstPictureMsSum) / double(stream.plays) / 1000.0, 'f', 1)
            + " s on average.");
    return Success;
}

// Probes the chosen streams, prints each result as it comes in and stores them together at the
// end, as reports of CheckAddress. A run that is cut short has therefore counted nothing. Without
// --channel the whole catalogue is gone through.
int ArchiveCommandLine::check(const Arguments& args)
{
    const Command& command = commandNamed("check");
    StreamCheck::Options options;
    // Converted to seconds and back as in serve(), so the default stays the one
    // StreamCheck::Options sets.
    int timeoutSeconds = options.timeoutMs / 1000;
    if (!numberOption(command, args, QStringLiteral("parallel"), 1, 32, &options.parallel)
        || !numberOption(command, args, QStringLiteral("timeout"), 1, 300, &timeoutSeconds))
        return UsageError;
    options.timeoutMs = timeoutSeconds * 1000;
    options.userAgent = "telvoran-archive-check/" + QCoreApplication::applicationVersion().toLatin1()
        + " (stream check of a Telvoran channel archive)";
    QList<qint64> only;
    for (const QString& id : args.options.values(QStringLiteral("channel"))) {
        bool ok = false;
        only.append(id.toLongLong(&ok));
        if (!ok || only.last() <= 0)
            return usageError(command, QStringLiteral("--channel takes a channel's number"));
    }
    ArchiveDatabase database;
    if (!openDatabase(args, &database, false))
        return Failure;
    QList<ArchiveChannel> channels;
    if (!database.channels(&channels))
        return fail(QStringLiteral("cannot read the channels: %1").arg(database.lastError()));
    QList<StreamCheck::Target> targets;
    QHash<qint64, QByteArray> addresses;
    int notProbed = 0;
    for (const ArchiveChannel& channel : std::as_const(channels)) {
        if (!only.isEmpty() && !only.contains(channel.id))
            continue;
        // Addresses canProbe() turns down are counted for the summary but not reported as
        // failures, which would speak against streams that were not tried.
        if (!StreamCheck::canProbe(channel.streamUrl)) {
            ++notProbed;
            continue;
        }
        targets.append({ channel.id, channel.streamUrl });
        addresses.insert(channel.id, channel.streamUrl);
    }
    // Declared first so that it outlives streamCheck, which is given a reference to it.
    QNetworkAccessManager network;
    StreamCheck streamCheck(network, options);
    QList<StreamReport> reports;
    int played = 0;
    // Gathers what the summary and countReports() need later. The address is looked up by channel
    // id in the hash filled above.
    QObject::connect(&streamCheck, &StreamCheck::probed, [&](const StreamCheck::Result& result) {
        reports.append({ result.channelId, result.outcome, result.milliseconds });
        played += result.outcome == ArchiveProtocol::PlayOutcome::Played ? 1 : 0;
        // The address may hold anything an importer gave it: escaped for the terminal.
        m_out->write(QByteArray::number(result.channelId) + '\t'
            + ArchiveProtocol::PlayOutcomeWords[size_t(result.outcome)] + '\t'
            + QByteArray::number(result.milliseconds) + '\t'
            + escapedForTerminal(addresses.value(result.channelId)) + '\n');
    });
    QEventLoop loop;
    QObject::connect(&streamCheck, &StreamCheck::finished, &loop, &QEventLoop::quit);
    streamCheck.run(targets);
    // With nothing to probe the loop is not entered, so the command does not wait for a finished
    // signal.
    if (!targets.isEmpty())
        loop.exec();
    // Taken after the last probe: the results all count for this one hour, even those of a run
    // that began in the hour before.
    const qint64 hour = StreamHealthRules::hourOf(QDateTime::currentSecsSinceEpoch());
    if (!database.countReports({ { CheckAddress, hour, reports } }))
        return fail(QStringLiteral("cannot store the results: %1").arg(database.lastError()));
    QString summary = QStringLiteral("Checked %1 streams: %2 played, %3 failed")
                          .arg(reports.size())
                          .arg(played)
                          .arg(reports.size() - played);
    if (notProbed > 0)
        summary += QStringLiteral("; %1 not checked (not http or https)").arg(notProbed);
    print(summary.toUtf8() + '.');
    return Success;
}
