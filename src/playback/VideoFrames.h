// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMutex>
#include <QObject>

#include <atomic>
#include <memory>
#include <vector>

// Decoded pictures on their way from an engine's threads to the screen,
// where no native window can be handed to the engine (a Wayland session).
// The engine fills one frame while the screen draws another; the newest
// finished frame waits between them, and a frame still being drawn is never
// written to.
//
// Pixels are 32 bits, blue green red and an unused byte in memory order,
// which is QImage's Format_RGB32.
class VideoFrames : public QObject
{
    Q_OBJECT

public:
    struct Frame
    {
        int width = 0;
        int height = 0;
        int pitch = 0; // bytes from one line to the next
        // The shape to show it in: width over height, pixels' own shape included.
        double aspect = 0;
        // Which stream the frame belongs to; frames of another are dropped.
        quint64 stream = 0;
        const uchar* pixels() const { return m_pixels.get(); }
        uchar* pixels() { return m_pixels.get(); }

    private:
        friend class VideoFrames;
        struct Free
        {
            void operator()(uchar* pixels) const;
        };
        std::unique_ptr<uchar, Free> m_pixels;
    };

    // Line pitch and count are rounded up to this, and the pixels start at
    // such a boundary, as decoders and converters expect.
    static constexpr int Alignment = 32;

    using QObject::QObject;
    ~VideoFrames() override;

    // The stream whose frames are shown from now on; earlier ones are dropped.
    void beginStream(quint64 stream);
    // Forgets the frame shown: the screen turns black.
    void clear();

    // Engine threads. A frame of the given size to fill, or nullptr when
    // memory ran out. A frame never published comes back by itself once
    // a few more are out.
    Frame* acquire(quint64 stream, int width, int height, double aspect);
    // The frame is complete: it becomes the newest, unless its stream ended.
    void publish(Frame* frame);

    // The event-loop thread: the newest frame, kept whole for as long as the
    // pointer is held; null before the first one.
    std::shared_ptr<const Frame> latest() const;
    // How many frames were published for the current stream.
    quint64 publishedCount() const { return m_published.load(); }

    static int pitchFor(int width);
    static int linesFor(int height);

Q_SIGNALS:
    // A new frame is waiting. Emitted from the engine's threads, at most
    // once until latest() was called; connect with a queued connection.
    void frameReady();

private:
    std::shared_ptr<Frame> takeFree(int width, int height);

    mutable QMutex m_lock;
    quint64 m_stream = 0; // guarded by m_lock
    std::shared_ptr<Frame> m_newest; // guarded by m_lock
    // Frames handed out and not back yet, and frames to reuse.
    std::vector<std::shared_ptr<Frame>> m_inUse; // guarded by m_lock
    std::vector<std::shared_ptr<Frame>> m_spare; // guarded by m_lock
    mutable std::atomic<bool> m_signalled { false };
    std::atomic<quint64> m_published { 0 };
};
