// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/resource.h>

// While it lives, no file of this process can grow beyond `bytes` bytes:
// writes past the limit fail with EFBIG as they fail on a full disk, with no
// file system to mount and for the superuser too. SIGXFSZ, which would end
// the process, is ignored meanwhile.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isActive() const { return m_active; }

    // The same limit for a child process; call it between fork and exec
    // (QProcess::setChildProcessModifier). Ignored signals stay ignored in
    // the program the child runs.
    static void applyInChild(rlim_t bytes);

private:
    rlimit m_previous {};
    void (*m_previousHandler)(int) = nullptr;
    bool m_active = false;
};
