#include "brisko/updater/update_settings_section.h"

#include "brisko/updater/app_updater.h"
#include "brisko/updater/updater_texts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace brisko {

namespace {

// The secondary text style: the palette's placeholder colour, as the desktop dims hints.
void makeSecondary(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    label->setWordWrap(true);
}

// A filled warning triangle with an exclamation mark, `size` logical pixels square.
QPixmap warningTriangle(int size, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPainterPath triangle;
    triangle.moveTo(s / 2, s * 0.06);
    triangle.lineTo(s * 0.97, s * 0.92);
    triangle.lineTo(s * 0.03, s * 0.92);
    triangle.closeSubpath();
    painter.setPen(QPen(QColor(255, 149, 0), s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(255, 149, 0)); // orange
    painter.drawPath(triangle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(s * 0.45, s * 0.34, s * 0.1, s * 0.34), s * 0.05, s * 0.05);
    painter.drawEllipse(QPointF(s / 2, s * 0.79), s * 0.06, s * 0.06);
    return pixmap;
}

} // namespace

UpdateRequiredLabel::UpdateRequiredLabel(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    const int size = fontMetrics().height();
    icon->setPixmap(warningTriangle(size, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* title = new QLabel(UpdaterTexts::updateRequired(), this);
    title->setObjectName(QStringLiteral("title"));
    QFont semibold = title->font();
    semibold.setWeight(QFont::DemiBold);
    title->setFont(semibold);
    auto* detail = new QLabel(UpdaterTexts::updateRequiredDetail(), this);
    detail->setObjectName(QStringLiteral("detail"));
    makeSecondary(detail);
    // Full width, so the explanation wraps at the section's edge; the text itself sits at the leading edge.
    title->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    detail->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    column->addWidget(title);
    column->addWidget(detail);
    row->addLayout(column, 1);
}

UpdateSettingsSection::UpdateSettingsSection(AppUpdater& updater, QWidget* parent)
    : QGroupBox(UpdaterTexts::sectionTitle(), parent), m_updater(&updater)
{
    auto* column = new QVBoxLayout(this);
    m_required = new UpdateRequiredLabel(this);
    column->addWidget(m_required);

    switch (updater.availability()) {
    case AppUpdater::Availability::devBuild:
    case AppUpdater::Availability::unconfigured:
        m_unavailable = new QLabel(updater.availability() == AppUpdater::Availability::devBuild
                                       ? UpdaterTexts::devBuild()
                                       : UpdaterTexts::unconfigured(),
                                   this);
        makeSecondary(m_unavailable);
        column->addWidget(m_unavailable);
        break;
    case AppUpdater::Availability::available: {
        m_automatic = new QCheckBox(UpdaterTexts::updateAutomatically(), this);
        m_automaticDetail = new QLabel(UpdaterTexts::updateAutomaticallyDetail(), this);
        makeSecondary(m_automaticDetail);
        m_pending = new QLabel(UpdaterTexts::pendingInstall(), this);
        makeSecondary(m_pending);
        m_check = new QPushButton(UpdaterTexts::checkButton(), this);
        column->addWidget(m_automatic);
        column->addWidget(m_automaticDetail);
        column->addWidget(m_pending);
        column->addWidget(m_check, 0, Qt::AlignLeading);
        connect(m_automatic, &QCheckBox::toggled, this, [this](bool on) { m_updater->setUpdatesAutomatically(on); });
        connect(m_check, &QPushButton::clicked, this, [this] { m_updater->checkNow(); });
        break;
    }
    }
    column->addStretch();

    connect(&updater, &AppUpdater::isUpdateRequiredChanged, this, &UpdateSettingsSection::refresh);
    connect(&updater, &AppUpdater::isUpdatePendingChanged, this, &UpdateSettingsSection::refresh);
    connect(&updater, &AppUpdater::canCheckForUpdatesChanged, this, &UpdateSettingsSection::refresh);
    connect(&updater, &AppUpdater::updatesAutomaticallyChanged, this, &UpdateSettingsSection::refresh);
    refresh();
}

void UpdateSettingsSection::refresh()
{
    m_required->setVisible(m_updater->isUpdateRequired());
    if (!m_automatic)
        return;
    {
        const QSignalBlocker quiet(m_automatic);
        m_automatic->setChecked(m_updater->updatesAutomatically());
    }
    const bool pending = m_updater->isUpdatePending();
    m_pending->setVisible(pending);
    m_check->setVisible(!pending);
    m_check->setEnabled(m_updater->canCheckForUpdates());
}

} // namespace brisko
