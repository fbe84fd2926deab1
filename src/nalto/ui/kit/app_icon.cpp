#include "nalto/ui/kit/app_icon.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace nalto::ui {

namespace {

// Drawn at the sizes window managers, task switchers and the setup's welcome ask for; a larger one is
// scaled down from the next size up.
constexpr int carriedSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QIcon carriedIcon()
{
    QSvgRenderer renderer(QStringLiteral(":/nalto/app.nalto.svg"));
    QIcon icon;
    if (!renderer.isValid())
        return icon;
    for (int size : carriedSizes) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace

QIcon appIcon()
{
    static const QIcon carried = carriedIcon();
    return QIcon::fromTheme(QStringLiteral("app.nalto"), carried);
}

} // namespace nalto::ui
