#include "platform/screencapture/portal_screen_cast.h"

#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QRandomGenerator>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <atomic>
#include <mutex>
#include <unistd.h>

namespace platform::screencapture {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString screenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
constexpr uint windowSources = 2; // the portal's source type "window"
constexpr uint hiddenCursor = 1;  // the portal's cursor mode "hidden"

// The answer of one portal request: its Response signal's code (0 granted, 1 declined, 2 other) and
// results.
class PortalResponse : public QObject {
    Q_OBJECT
public:
    QVariantMap results;

public slots:
    void response(uint code, const QVariantMap& answer)
    {
        results = answer;
        emit answered(code);
    }

signals:
    void answered(uint code);
};

// Calls one portal method that answers through a Request object, and waits for its Response. The
// options get the request's handle token; the Response is subscribed to before the call.
QCoro::Task<brisko::Result<QVariantMap, QString>> portalRequest(QString method, QVariantList arguments,
                                                                 std::chrono::milliseconds limit)
{
    using Outcome = brisko::Result<QVariantMap, QString>;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString token = QStringLiteral("nalto%1").arg(QRandomGenerator::global()->generate());
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    const QString expected = portalPath + QStringLiteral("/request/") + sender + u'/' + token;
    auto response = std::make_unique<PortalResponse>();
    bus.connect(portalService, expected, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                response.get(), SLOT(response(uint, QVariantMap)));

    QVariantMap options = arguments.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments << options;
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, screenCastInterface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return Outcome(brisko::fail(QStringLiteral("The desktop's screen sharing didn't answer: ") + reply.errorMessage()));
    // Older portals name the request object themselves.
    const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!handle.isEmpty() && handle != expected)
        bus.connect(portalService, handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                    response.get(), SLOT(response(uint, QVariantMap)));
    const std::optional<uint> code = co_await qCoro(response.get(), &PortalResponse::answered, limit);
    if (!code)
        co_return Outcome(brisko::fail(QStringLiteral("No window was chosen for sharing in time.")));
    if (*code == 1)
        co_return Outcome(brisko::fail(QStringLiteral("Sharing a window was declined.")));
    if (*code != 0)
        co_return Outcome(brisko::fail(QStringLiteral("The desktop's screen sharing ended the request.")));
    co_return Outcome(response->results);
}

void closeSession(const QString& session)
{
    if (session.isEmpty())
        return;
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(portalService, session,
                                                                      QStringLiteral("org.freedesktop.portal.Session"),
                                                                      QStringLiteral("Close")),
                                       QDBus::NoBlock);
}

std::optional<PixelLayout> layoutOf(spa_video_format format)
{
    switch (format) {
    case SPA_VIDEO_FORMAT_BGRx: return PixelLayout::BGRx;
    case SPA_VIDEO_FORMAT_RGBx: return PixelLayout::RGBx;
    case SPA_VIDEO_FORMAT_BGRA: return PixelLayout::BGRA;
    case SPA_VIDEO_FORMAT_RGBA: return PixelLayout::RGBA;
    default: return std::nullopt;
    }
}

} // namespace

QImage framePixels(const std::uint8_t* data, qsizetype length, QSize size, int stride, PixelLayout layout)
{
    const qsizetype width = size.width();
    const qsizetype height = size.height();
    if (!data || width <= 0 || height <= 0 || stride < width * 4 || length < stride * (height - 1) + width * 4)
        return {};
    const bool red = layout == PixelLayout::RGBx || layout == PixelLayout::RGBA; // red comes first
    const bool opaque = layout == PixelLayout::BGRx || layout == PixelLayout::RGBx;
    QImage out(size, QImage::Format_RGBA8888_Premultiplied);
    for (qsizetype y = 0; y < height; ++y) {
        const std::uint8_t* from = data + y * stride;
        std::uint8_t* to = out.scanLine(static_cast<int>(y));
        for (qsizetype x = 0; x < width; ++x, from += 4, to += 4) {
            const unsigned alpha = opaque ? 255u : from[3];
            const unsigned r = red ? from[0] : from[2];
            const unsigned g = from[1];
            const unsigned b = red ? from[2] : from[0];
            to[0] = static_cast<std::uint8_t>((r * alpha + 127) / 255);
            to[1] = static_cast<std::uint8_t>((g * alpha + 127) / 255);
            to[2] = static_cast<std::uint8_t>((b * alpha + 127) / 255);
            to[3] = static_cast<std::uint8_t>(alpha);
        }
    }
    return out;
}

// The PipeWire side: a thread loop connected through the portal's descriptor and one input stream
// from the window's node. The latest picture's bytes are kept as they came; they are turned into the
// app's layout only when a frame is asked for.
struct PortalScreenCast::Stream {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    pw_stream_events events{};
    std::uint32_t node = 0;
    QSize announced;

    std::atomic<bool> ended{false};
    std::mutex lock; // guards what follows
    spa_video_info_raw format{};
    QByteArray bytes;
    QSize size;
    int stride = 0;

    ~Stream()
    {
        if (loop)
            pw_thread_loop_stop(loop);
        if (stream)
            pw_stream_destroy(stream);
        if (core)
            pw_core_disconnect(core);
        if (context)
            pw_context_destroy(context);
        if (loop)
            pw_thread_loop_destroy(loop);
    }

    static void stateChanged(void* data, pw_stream_state, pw_stream_state state, const char*)
    {
        auto* self = static_cast<Stream*>(data);
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
            self->ended = true;
    }

    static void paramChanged(void* data, uint32_t id, const spa_pod* param)
    {
        auto* self = static_cast<Stream*>(data);
        if (id != SPA_PARAM_Format || !param)
            return;
        uint32_t mediaType = 0;
        uint32_t mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video
            || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
            return;
        spa_video_info_raw format{};
        if (spa_format_video_raw_parse(param, &format) < 0)
            return;
        {
            const std::lock_guard guard(self->lock);
            self->format = format;
        }
        // Plain memory, mapped by PipeWire: no GPU buffers to import.
        std::uint8_t buffer[256];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))))};
        pw_stream_update_params(self->stream, params, 1);
    }

    static void process(void* data)
    {
        auto* self = static_cast<Stream*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream);
        if (!buffer)
            return;
        const spa_buffer* frame = buffer->buffer;
        if (frame->n_datas > 0 && frame->datas[0].data && frame->datas[0].chunk) {
            const spa_data& plane = frame->datas[0];
            const std::uint32_t offset = std::min(plane.chunk->offset, plane.maxsize);
            const std::uint32_t length = std::min(plane.chunk->size, plane.maxsize - offset);
            if (length > 0) {
                const std::lock_guard guard(self->lock);
                self->size = QSize(static_cast<int>(self->format.size.width), static_cast<int>(self->format.size.height));
                self->stride = plane.chunk->stride > 0 ? plane.chunk->stride : self->size.width() * 4;
                self->bytes = QByteArray(static_cast<const char*>(plane.data) + offset, length);
            }
        }
        pw_stream_queue_buffer(self->stream, buffer);
    }

    // Connects to the portal's PipeWire remote (taking the descriptor) and the window's node.
    static std::unique_ptr<Stream> open(int fd, std::uint32_t node, QSize announced, QString* error)
    {
        static std::once_flag initialised;
        std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
        auto self = std::make_unique<Stream>();
        self->node = node;
        self->announced = announced;
        self->loop = pw_thread_loop_new("nalto-window-cast", nullptr);
        self->context = self->loop ? pw_context_new(pw_thread_loop_get_loop(self->loop), nullptr, 0) : nullptr;
        if (!self->context || pw_thread_loop_start(self->loop) < 0) {
            ::close(fd);
            *error = QStringLiteral("The window's video stream couldn't be started.");
            return nullptr;
        }
        pw_thread_loop_lock(self->loop);
        self->core = pw_context_connect_fd(self->context, fd, nullptr, 0);
        if (!self->core) {
            pw_thread_loop_unlock(self->loop);
            *error = QStringLiteral("The window's video stream couldn't be reached.");
            return nullptr;
        }
        self->stream = pw_stream_new(self->core, "Nalto window frames",
                                     pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                       PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        self->events.version = PW_VERSION_STREAM_EVENTS;
        self->events.state_changed = &Stream::stateChanged;
        self->events.param_changed = &Stream::paramChanged;
        self->events.process = &Stream::process;
        pw_stream_add_listener(self->stream, &self->listener, &self->events, self.get());

        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_rectangle defaultSize{static_cast<uint32_t>(std::max(1, announced.width())),
                                  static_cast<uint32_t>(std::max(1, announced.height()))};
        spa_rectangle minSize{1, 1};
        spa_rectangle maxSize{16384, 16384};
        spa_fraction defaultRate{0, 1};
        spa_fraction minRate{0, 1};
        spa_fraction maxRate{60, 1};
        const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
            SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx,
                                   SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBA),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)))};
        const int connected =
            pw_stream_connect(self->stream, PW_DIRECTION_INPUT, node,
                              static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                              params, 1);
        pw_thread_loop_unlock(self->loop);
        if (connected < 0) {
            *error = QStringLiteral("The window's video stream couldn't be opened.");
            return nullptr;
        }
        return self;
    }
};

PortalScreenCast::PortalScreenCast(QString sessionHandle, std::unique_ptr<Stream> stream)
    : m_session(std::move(sessionHandle)), m_stream(std::move(stream))
{
}

PortalScreenCast::~PortalScreenCast()
{
    m_stream.reset();
    closeSession(m_session);
}

bool PortalScreenCast::available()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(portalService, portalPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << screenCastInterface << QStringLiteral("AvailableSourceTypes");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    const uint types = reply.arguments().value(0).value<QDBusVariant>().variant().toUInt();
    return (types & windowSources) != 0;
}

QCoro::Task<brisko::Result<std::shared_ptr<PortalScreenCast>, QString>>
PortalScreenCast::request(std::chrono::seconds limit)
{
    using Outcome = brisko::Result<std::shared_ptr<PortalScreenCast>, QString>;
    const auto portalLimit = std::chrono::duration_cast<std::chrono::milliseconds>(limit);
    const QString sessionToken = QStringLiteral("nalto%1").arg(QRandomGenerator::global()->generate());
    // Arguments are built before each co_await: GCC 12 cannot keep a braced list's array in a
    // coroutine's frame.
    QVariantMap createOptions;
    createOptions.insert(QStringLiteral("session_handle_token"), sessionToken);
    QVariantList createArguments;
    createArguments << createOptions;
    const brisko::Result<QVariantMap, QString> created =
        co_await portalRequest(QStringLiteral("CreateSession"), createArguments, std::chrono::seconds(10));
    if (!created)
        co_return Outcome(brisko::fail(created.error()));
    const QString session = created->value(QStringLiteral("session_handle")).toString();
    if (session.isEmpty())
        co_return Outcome(brisko::fail(QStringLiteral("The desktop's screen sharing gave no session.")));

    QVariantMap selectOptions;
    selectOptions.insert(QStringLiteral("types"), windowSources);
    selectOptions.insert(QStringLiteral("multiple"), false);
    selectOptions.insert(QStringLiteral("cursor_mode"), hiddenCursor);
    QVariantList selectArguments;
    selectArguments << QVariant::fromValue(QDBusObjectPath(session)) << selectOptions;
    const brisko::Result<QVariantMap, QString> selected =
        co_await portalRequest(QStringLiteral("SelectSources"), selectArguments, std::chrono::seconds(10));
    if (!selected) {
        closeSession(session);
        co_return Outcome(brisko::fail(selected.error()));
    }
    // The desktop shows its window picker now.
    QVariantList startArguments;
    startArguments << QVariant::fromValue(QDBusObjectPath(session)) << QString() << QVariantMap();
    const brisko::Result<QVariantMap, QString> started =
        co_await portalRequest(QStringLiteral("Start"), startArguments, portalLimit);
    if (!started) {
        closeSession(session);
        co_return Outcome(brisko::fail(started.error()));
    }
    std::optional<std::uint32_t> node;
    QSize size;
    const QDBusArgument streams = started->value(QStringLiteral("streams")).value<QDBusArgument>();
    streams.beginArray();
    while (!streams.atEnd()) {
        std::uint32_t id = 0;
        QVariantMap properties;
        streams.beginStructure();
        streams >> id >> properties;
        streams.endStructure();
        if (node)
            continue;
        node = id;
        const QDBusArgument announced = properties.value(QStringLiteral("size")).value<QDBusArgument>();
        if (announced.currentType() == QDBusArgument::StructureType) {
            int width = 0;
            int height = 0;
            announced.beginStructure();
            announced >> width >> height;
            announced.endStructure();
            size = QSize(width, height);
        }
    }
    streams.endArray();
    if (!node) {
        closeSession(session);
        co_return Outcome(brisko::fail(QStringLiteral("No window was shared.")));
    }

    QDBusMessage open = QDBusMessage::createMethodCall(portalService, portalPath, screenCastInterface,
                                                       QStringLiteral("OpenPipeWireRemote"));
    open << QVariant::fromValue(QDBusObjectPath(session)) << QVariantMap{};
    const QDBusMessage remote = QDBusConnection::sessionBus().call(open, QDBus::Block, 10000);
    const QDBusUnixFileDescriptor descriptor = remote.arguments().value(0).value<QDBusUnixFileDescriptor>();
    if (remote.type() != QDBusMessage::ReplyMessage || !descriptor.isValid()) {
        closeSession(session);
        co_return Outcome(brisko::fail(QStringLiteral("The window's video stream couldn't be reached.")));
    }
    QString error;
    std::unique_ptr<Stream> stream = Stream::open(::dup(descriptor.fileDescriptor()), *node, size, &error);
    if (!stream) {
        closeSession(session);
        co_return Outcome(brisko::fail(error));
    }
    co_return Outcome(std::shared_ptr<PortalScreenCast>(new PortalScreenCast(session, std::move(stream))));
}

bool PortalScreenCast::granted() const
{
    return m_stream && !m_stream->ended;
}

bool PortalScreenCast::waylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE").compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0;
}

namespace {

std::mutex keptLock;
std::shared_ptr<PortalScreenCast> keptCast;

} // namespace

void PortalScreenCast::keep(std::shared_ptr<PortalScreenCast> cast)
{
    std::shared_ptr<PortalScreenCast> previous;
    const std::lock_guard guard(keptLock);
    previous = std::exchange(keptCast, std::move(cast));
}

std::shared_ptr<PortalScreenCast> PortalScreenCast::kept()
{
    std::shared_ptr<PortalScreenCast> ended;
    const std::lock_guard guard(keptLock);
    if (keptCast && !keptCast->granted())
        ended = std::exchange(keptCast, nullptr);
    return keptCast;
}

QCoro::Task<brisko::Result<void, QString>> PortalScreenCast::keepGrant(std::chrono::seconds limit)
{
    using Outcome = brisko::Result<void, QString>;
    if (kept())
        co_return Outcome();
    auto requested = co_await request(limit);
    if (!requested)
        co_return Outcome(brisko::fail(requested.error()));
    keep(std::move(*requested));
    co_return Outcome();
}

brisko::Result<std::vector<Window>, Error> PortalScreenCast::windows()
{
    if (!granted())
        return brisko::fail(Error{Error::Kind::listFailed, QStringLiteral("The shared window is no longer shared.")});
    QSize size;
    {
        const std::lock_guard guard(m_stream->lock);
        size = m_stream->size.isEmpty() ? m_stream->announced : m_stream->size;
    }
    return std::vector<Window>{Window{m_stream->node, 0, std::nullopt, QRect(QPoint(0, 0), size)}};
}

brisko::Result<QImage, Error> PortalScreenCast::capture(const Window& window, QSize size)
{
    if (!granted() || window.id != m_stream->node)
        return brisko::fail(Error{Error::Kind::windowGone, QStringLiteral("The shared window is no longer shared.")});
    QImage frame;
    {
        const std::lock_guard guard(m_stream->lock);
        const std::optional<PixelLayout> layout = layoutOf(m_stream->format.format);
        if (layout)
            frame = framePixels(reinterpret_cast<const std::uint8_t*>(m_stream->bytes.constData()),
                                m_stream->bytes.size(), m_stream->size, m_stream->stride, *layout);
    }
    if (frame.isNull())
        return brisko::fail(Error{Error::Kind::captureFailed, QStringLiteral("The shared window sent no picture yet.")});
    if (frame.size() != size)
        frame = frame.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return frame.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

} // namespace platform::screencapture

#include "portal_screen_cast.moc"
