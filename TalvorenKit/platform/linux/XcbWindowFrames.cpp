#include "platform/WindowFrames.h"

#include <QGuiApplication>
#include <QSysInfo>
#include <QWindow>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

namespace talvoren {

namespace {

xcb_connection_t* connection() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The image format matching the window's pixels, or Invalid when they are not 8-bit red, green
// and blue (and alpha) in 32 bits in this machine's byte order.
QImage::Format formatOf(xcb_connection_t* c, xcb_window_t window) {
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const int depth = geometry ? geometry->depth : 0;
    const xcb_visualid_t visual = attributes ? attributes->visual : 0;
    std::free(geometry);
    std::free(attributes);
    if (depth != 24 && depth != 32) return QImage::Format_Invalid;

    const xcb_setup_t* setup = xcb_get_setup(c);
    const int ours =
        QSysInfo::ByteOrder == QSysInfo::LittleEndian ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST;
    if (setup->image_byte_order != ours) return QImage::Format_Invalid;
    bool packed = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth) packed = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    if (!packed) return QImage::Format_Invalid;

    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                const xcb_visualtype_t* type = v.data;
                if (type->visual_id != visual) continue;
                if (type->_class != XCB_VISUAL_CLASS_TRUE_COLOR || type->red_mask != 0xff0000 ||
                    type->green_mask != 0xff00 || type->blue_mask != 0xff)
                    return QImage::Format_Invalid;
                return depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
            }
    return QImage::Format_Invalid;
}

class XcbWindowFrames final : public WindowFrames {
public:
    XcbWindowFrames(xcb_connection_t* c, xcb_window_t window, int depth, QImage::Format format, QSize most)
        : m_c(c), m_window(window), m_depth(depth), m_format(format), m_most(most) {
        m_gc = xcb_generate_id(c);
        const uint32_t noExposures = 0;
        xcb_create_gc(c, m_gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
        m_shares = shm && shm->present;
    }

    ~XcbWindowFrames() override {
        // The connection goes with the application.
        const bool connected = connection() == m_c;
        for (auto& check : m_checks)
            if (check && connected) xcb_discard_reply(m_c, check->sequence);
        for (Segment& segment : m_segments)
            release(segment, connected);
        if (connected) {
            xcb_free_gc(m_c, m_gc);
            xcb_flush(m_c);
        }
    }

    QImage& frame(QSize size) override {
        if (!m_shares) {
            if (m_copied.size() != size) m_copied = QImage(size, m_format);
            return m_copied;
        }
        const int index = int(m_puts % segmentCount);
        // A group starts again: the check sent after its last put, a group of frames ago, is
        // normally answered already.
        auto& check = m_checks[index / putsPerCheck];
        if (index % putsPerCheck == 0 && check) {
            std::free(xcb_get_input_focus_reply(m_c, *check, nullptr));
            check.reset();
        }
        Segment& segment = m_segments[index];
        const size_t bytes = size_t(size.width()) * size_t(size.height()) * 4;
        if (segment.bytes < bytes) {
            release(segment, true);
            // Room for the whole window at once, so a drawing that grows does not reallocate.
            const size_t room = std::max(bytes, size_t(m_most.width()) * size_t(m_most.height()) * 4);
            if (!attach(segment, room)) {
                m_shares = false;
                return frame(size);
            }
        }
        if (segment.image.size() != size)
            segment.image = QImage(segment.data, size.width(), size.height(), size.width() * 4, m_format);
        return segment.image;
    }

    void put(QPoint at) override {
        if (m_clipped) {
            const uint32_t none = XCB_NONE;
            xcb_change_gc(m_c, m_gc, XCB_GC_CLIP_MASK, &none);
            m_clipped = false;
        }
        putFrame(at);
    }

    void put(QPoint at, const QRegion& only) override {
        std::vector<xcb_rectangle_t> rects;
        rects.reserve(size_t(only.rectCount()));
        for (const QRect& r : only)
            rects.push_back({int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
        xcb_set_clip_rectangles(m_c, XCB_CLIP_ORDERING_UNSORTED, m_gc, 0, 0, uint32_t(rects.size()),
                                rects.data());
        m_clipped = true;
        putFrame(at);
    }

    bool sharesMemory() const override { return m_shares; }

private:
    void putFrame(QPoint at) {
        if (!m_shares) {
            putCopied(at);
            return;
        }
        const int index = int(m_puts % segmentCount);
        const Segment& segment = m_segments[index];
        const QImage& image = segment.image;
        xcb_shm_put_image(m_c, m_window, m_gc, image.width(), image.height(), 0, 0, image.width(),
                          image.height(), int16_t(at.x()), int16_t(at.y()), m_depth,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment.id, 0);
        // Answered once the server has done this put and the ones before it, so the group's memory
        // may be drawn into again: one answer for a group of frames, not a wakeup for each.
        if (index % putsPerCheck == putsPerCheck - 1)
            m_checks[index / putsPerCheck] = xcb_get_input_focus(m_c);
        xcb_flush(m_c);
        ++m_puts;
    }

    // Frames rotate through the segments in groups. A page of a segment's room takes memory only
    // once drawn into, so the room costs what the frames use.
    static constexpr int segmentCount = 8;
    static constexpr int putsPerCheck = 4;

    struct Segment {
        xcb_shm_seg_t id = 0;
        uchar* data = nullptr;
        size_t bytes = 0;
        QImage image;
    };

    bool attach(Segment& segment, size_t bytes) {
        const int shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shmid < 0) return false;
        void* data = shmat(shmid, nullptr, 0);
        xcb_generic_error_t* error = nullptr;
        if (data != reinterpret_cast<void*>(-1)) {
            segment.id = xcb_generate_id(m_c);
            error = xcb_request_check(m_c, xcb_shm_attach_checked(m_c, segment.id, uint32_t(shmid), 1));
        }
        // Marked for removal at once: it goes when both sides have let go, even if we crash.
        shmctl(shmid, IPC_RMID, nullptr);
        if (data == reinterpret_cast<void*>(-1)) return false;
        if (error) {
            // A display on another machine cannot see our memory.
            std::free(error);
            shmdt(data);
            return false;
        }
        segment.data = static_cast<uchar*>(data);
        segment.bytes = bytes;
        return true;
    }

    void release(Segment& segment, bool connected) {
        if (!segment.data) return;
        if (connected) {
            xcb_shm_detach(m_c, segment.id);
        }
        shmdt(segment.data);
        segment = Segment{};
    }

    // Without shared memory the pixels travel in the request, in bands the server accepts.
    void putCopied(QPoint at) {
        const QImage& image = m_copied;
        const qsizetype stride = image.bytesPerLine();
        const size_t most = size_t(xcb_get_maximum_request_length(m_c)) * 4 - 32;
        const int band = std::max(1, int(most / size_t(stride)));
        for (int y = 0; y < image.height(); y += band) {
            const int rows = std::min(band, image.height() - y);
            xcb_put_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc, image.width(), rows,
                          int16_t(at.x()), int16_t(at.y() + y), 0, m_depth, uint32_t(stride * rows),
                          image.constScanLine(y));
        }
        xcb_flush(m_c);
    }

    xcb_connection_t* m_c;
    xcb_window_t m_window;
    xcb_gcontext_t m_gc = 0;
    uint8_t m_depth;
    QImage::Format m_format;
    QSize m_most;
    bool m_shares = false;
    bool m_clipped = false; // the GC limits puts to a region
    std::array<Segment, segmentCount> m_segments;
    std::array<std::optional<xcb_get_input_focus_cookie_t>, segmentCount / putsPerCheck> m_checks;
    quint64 m_puts = 0;
    QImage m_copied;
};

} // namespace

std::unique_ptr<WindowFrames> WindowFrames::create(QWindow* window) {
    xcb_connection_t* c = connection();
    if (!c || !window || window->devicePixelRatio() != 1.0) return nullptr;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const QImage::Format format = formatOf(c, id);
    if (format == QImage::Format_Invalid) return nullptr;
    return std::make_unique<XcbWindowFrames>(c, id, format == QImage::Format_RGB32 ? 24 : 32, format,
                                             window->size());
}

} // namespace talvoren
