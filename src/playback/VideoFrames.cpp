// SPDX-License-Identifier: GPL-3.0-or-later
#include "VideoFrames.h"

#include <algorithm>
#include <cstdlib>

namespace {
// Enough for the frame being filled, the newest and the one being drawn,
// with one to spare while a stream changes size.
constexpr size_t MaxSpareFrames = 4;
// Frames handed out and never published (too late to show) come back once
// this many are out.
constexpr size_t MaxFramesInFlight = 6;

// Integer division drops the remainder after 31 is added: 1080 gives 1111 / 32 = 34, times 32 is
// 1088, while 1088 itself stays 1088.
int roundUp(int value)
{
    return (value + VideoFrames::Alignment - 1) / VideoFrames::Alignment * VideoFrames::Alignment;
}
}

// The pixels come from std::aligned_alloc, so they must go back through std::free, not delete.
void VideoFrames::Frame::Free::operator()(uchar* pixels) const
{
    std::free(pixels);
}

VideoFrames::~VideoFrames() = default;

int VideoFrames::pitchFor(int width)
{
    return roundUp(width * 4);
}

int VideoFrames::linesFor(int height)
{
    return roundUp(height);
}

// The previous picture moves to the spares, so latest() gives null until the new stream publishes.
// Frames of the old stream still being filled stay in m_inUse; publish() sorts them out by their
// stream number.
void VideoFrames::beginStream(quint64 stream)
{
    const QMutexLocker lock(&m_lock);
    m_stream = stream;
    if (m_newest)
        m_spare.push_back(std::move(m_newest));
    m_published = 0;
}

// The stream stays current, so its next published frame is shown again.
void VideoFrames::clear()
{
    const QMutexLocker lock(&m_lock);
    if (m_newest)
        m_spare.push_back(std::move(m_newest));
}

// Call with m_lock held.
std::shared_ptr<VideoFrames::Frame> VideoFrames::takeFree(int width, int height)
{
    // A spare that the screen still draws from stays as it is.
    const auto reusable
        = std::find_if(m_spare.begin(), m_spare.end(), [&](const std::shared_ptr<Frame>& frame) {
              // A count of 1 means that only the spare list holds the frame. The size must match
              // exactly because the buffer was allocated for it.
              return frame.use_count() == 1 && frame->width == width && frame->height == height;
          });
    if (reusable != m_spare.end()) {
        std::shared_ptr<Frame> frame = std::move(*reusable);
        m_spare.erase(reusable);
        return frame;
    }
    auto frame = std::make_shared<Frame>();
    frame->width = width;
    frame->height = height;
    frame->pitch = pitchFor(width);
    const size_t bytes = size_t(frame->pitch) * size_t(linesFor(height));
    // aligned_alloc wants a size that is a multiple of the alignment, which the rounded pitch
    // ensures: 1918 by 1080 gives 7680 * 1088 bytes.
    frame->m_pixels.reset(static_cast<uchar*>(std::aligned_alloc(Alignment, bytes)));
    if (!frame->m_pixels)
        return {};
    return frame;
}

VideoFrames::Frame* VideoFrames::acquire(quint64 stream, int width, int height, double aspect)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    const QMutexLocker lock(&m_lock);
    // The oldest frame handed out is taken back, and a later publish() of it finds nothing and
    // returns.
    if (m_inUse.size() >= MaxFramesInFlight) {
        m_spare.push_back(std::move(m_inUse.front()));
        m_inUse.erase(m_inUse.begin());
    }
    std::shared_ptr<Frame> frame = takeFree(width, height);
    if (!frame)
        return nullptr;
    frame->stream = stream;
    // Without a usable aspect the pixels count as square: 720 by 576 gives 1.25.
    frame->aspect = aspect > 0 ? aspect : double(width) / height;
    // The list keeps the frame alive; the engine gets only a bare pointer.
    m_inUse.push_back(frame);
    return frame.get();
}

void VideoFrames::publish(Frame* frame)
{
    bool shown = false;
    {
        const QMutexLocker lock(&m_lock);
        const auto found = std::find_if(m_inUse.begin(), m_inUse.end(),
            [frame](const std::shared_ptr<Frame>& used) { return used.get() == frame; });
        if (found == m_inUse.end())
            return;
        std::shared_ptr<Frame> taken = std::move(*found);
        m_inUse.erase(found);
        if (taken->stream == m_stream) {
            if (m_newest)
                m_spare.push_back(std::move(m_newest));
            m_newest = std::move(taken);
            shown = true;
        } else {
            m_spare.push_back(std::move(taken));
        }
        // Drops the oldest spare; if the screen still holds it, it lives until released.
        if (m_spare.size() > MaxSpareFrames)
            m_spare.erase(m_spare.begin());
    }
    // From here on the lock is released, so a slot that runs directly may call latest() without
    // blocking itself.
    if (!shown)
        return;
    ++m_published;
    if (!m_signalled.exchange(true))
        Q_EMIT frameReady();
}

std::shared_ptr<const VideoFrames::Frame> VideoFrames::latest() const
{
    // Cleared before the frame is read: one published in between then signals again instead of
    // going unnoticed.
    m_signalled = false;
    const QMutexLocker lock(&m_lock);
    return m_newest;
}
