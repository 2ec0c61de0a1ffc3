// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QFont>

// A font small enough for every text of the dialogs to fit the places they
// were drawn with, for as long as it lives. The desktop's own font is often
// larger, and then the dialogs grow.
struct SmallFont
{
    static constexpr double Scale = 0.7;

    SmallFont()
    {
        QFont small = m_before;
        small.setPointSizeF(m_before.pointSizeF() * Scale);
        QApplication::setFont(small);
    }
    ~SmallFont() { QApplication::setFont(m_before); }
    SmallFont(const SmallFont&) = delete;
    SmallFont& operator=(const SmallFont&) = delete;

private:
    QFont m_before = QApplication::font();
};
