// SPDX-License-Identifier: GPL-3.0-or-later
#include "BoundedFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Closes the descriptor whichever way the read ends.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    // Runs on each return from read(), including the early ones, so those returns need no close of
    // their own. The -1 that openRegular() gives on failure is skipped.
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same number a second time, and by then that number may belong to
    // another open file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};
}

int BoundedFile::openRegular(const QString& path, qint64 maximumBytes, qint64* size, Result* result)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer that never comes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *result = errno == ENOENT || errno == ENOTDIR ? Result::Missing : Result::Unreadable;
        return -1;
    }
    struct stat status
    {
    };
    // The open descriptor is examined, not the path, so the file checked is the file read later. A
    // size equal to maximumBytes still passes.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maximumBytes) {
        ::close(fd);
        *result = Result::Unreadable;
        return -1;
    }
    *size = status.st_size;
    *result = Result::Read;
    return fd;
}

BoundedFile::Result BoundedFile::read(const QString& path, qint64 maximumBytes, QByteArray* content)
{
    // Cleared before anything can fail, so each early return leaves the caller an empty array.
    content->clear();
    qint64 size = 0;
    Result result = Result::Unreadable;
    const Descriptor file(openRegular(path, maximumBytes, &size, &result));
    if (file.get() < 0)
        return result;
    // The file may grow while it is read: never past the bound.
    QByteArray bytes(qsizetype(size) + 1, Qt::Uninitialized);
    qsizetype total = 0;
    while (true) {
        // The buffer starts one byte larger than the reported size, so a file that did not grow
        // meets its end without a resize. For 10 bytes and a bound of 100 it holds 11; once these
        // fill up it grows to min(22 + 4096, 101) = 101, and a full 101 proves the file too large.
        if (total == bytes.size()) {
            if (total > maximumBytes)
                return Result::Unreadable;
            bytes.resize(std::min<qsizetype>(total * 2 + 4096, qsizetype(maximumBytes) + 1));
        }
        const ssize_t got = ::read(file.get(), bytes.data() + total, size_t(bytes.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Result::Unreadable;
        if (got == 0)
            break;
        total += got;
    }
    if (total > maximumBytes)
        return Result::Unreadable;
    bytes.truncate(total);
    *content = std::move(bytes);
    return Result::Read;
}
