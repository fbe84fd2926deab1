#include "nalto/ui/tray/menu_bar_icon.h"

#include "platform/clock/clock.h"

#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <random>

namespace nalto::ui {

namespace {

MenuBarIcon::Draw randomDraw()
{
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    return [engine] { return std::uniform_int_distribution<std::uint64_t>(0, MenuBarIcon::drawRange)(*engine); };
}

} // namespace

MenuBarIcon::MenuBarIcon(platform::clock::Clock& clock, Draw draw, QObject* parent)
    : QObject(parent), m_clock(clock), m_draw(draw ? std::move(draw) : randomDraw()), m_timer(clock.makeTimer())
{
    connect(m_timer.get(), &platform::clock::Timer::timeout, this, &MenuBarIcon::fire);
}

MenuBarIcon::~MenuBarIcon() = default;

void MenuBarIcon::setMood(OwlMood mood)
{
    if (mood == m_mood)
        return;
    const QString before = imageName();
    m_mood = mood;
    m_blinking = false;
    restart();
    if (imageName() != before)
        emit imageChanged();
}

QString MenuBarIcon::imageName() const
{
    if (m_blinking)
        return QStringLiteral("OwlClosed");
    switch (m_mood) {
    case OwlMood::asleep:
        return QStringLiteral("OwlClosed");
    case OwlMood::watching:
        return QStringLiteral("OwlOpen");
    case OwlMood::thinking:
        break;
    }
    return QStringLiteral("OwlSquint");
}

QImage MenuBarIcon::image(int size) const
{
    return image(imageName(), size);
}

QImage MenuBarIcon::image(const QString& name, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/nalto/owl/%1.svg").arg(name));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return image;
}

std::chrono::milliseconds MenuBarIcon::waitFor(std::uint64_t draw)
{
    const double unit = static_cast<double>(std::min(draw, drawRange)) / static_cast<double>(drawRange);
    const auto span = (longestWait - shortestWait).count();
    return shortestWait + std::chrono::milliseconds(std::llround(unit * static_cast<double>(span)));
}

void MenuBarIcon::restart()
{
    m_timer->stop();
    setBlinking(false);
    if (m_mood == OwlMood::thinking)
        m_timer->start(waitFor(m_draw()));
}

void MenuBarIcon::fire()
{
    if (m_mood != OwlMood::thinking) {
        setBlinking(false);
        return;
    }
    if (!m_blinking) {
        setBlinking(true);
        m_timer->start(blinkLength);
    } else {
        setBlinking(false);
        m_timer->start(waitFor(m_draw()));
    }
}

void MenuBarIcon::setBlinking(bool blinking)
{
    if (blinking == m_blinking)
        return;
    m_blinking = blinking;
    if (m_mood == OwlMood::thinking)
        emit imageChanged();
}

} // namespace nalto::ui
