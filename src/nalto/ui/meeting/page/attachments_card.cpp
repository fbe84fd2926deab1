#include "nalto/ui/meeting/page/attachments_card.h"

#include "nalto/attachments/attachment_kind.h"
#include "nalto/ui/kit/banner.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/meeting/attachment_choice.h"
#include "nalto/ui/meeting/attachment_previewer.h"
#include "nalto/ui/kit/card.h"
#include "nalto/files/audio_key.h"
#include "nalto/files/audio_seal.h"
#include "nalto/files/data_directory.h"
#include "nalto/model/time_format.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace nalto::ui {

namespace {

constexpr int minimumCell = 116;
constexpr int maximumCell = 140;
constexpr int gap = 12;
constexpr int boxHeight = 92;

enum Role { AttachmentIdRole = Qt::UserRole + 1 };

QString curlyQuoted(const QString& text)
{
    return u'\u201C' + text + u'\u201D';
}

QString kindSymbol(AttachmentKind kind)
{
    switch (kind) {
    case AttachmentKind::Image:
        return QStringLiteral("photo");
    case AttachmentKind::Video:
        return QStringLiteral("film");
    case AttachmentKind::Pdf:
        return QStringLiteral("doc.richtext");
    case AttachmentKind::Text:
        return QStringLiteral("doc.plaintext");
    case AttachmentKind::Document:
        return QStringLiteral("doc.text");
    case AttachmentKind::Spreadsheet:
        return QStringLiteral("tablecells");
    case AttachmentKind::Presentation:
        return QStringLiteral("rectangle.on.rectangle");
    }
    return QStringLiteral("doc.text");
}

bool isGone(const objectstore::Record& record)
{
    return record.isDeleted() || !record.context();
}

// The tiles' reads, one at a time: a card that shows fifty tiles asks for fifty reads in one paint,
// and as many threads would take the processors from the main thread that paints what they read.
QThreadPool& tileReader()
{
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

} // namespace

QString attachmentBadgeText(double offset)
{
    return formatClock(offset);
}

QString attachmentBadgeHelp(double offset)
{
    return QStringLiteral("Added %1 into the call").arg(formatClock(offset));
}

QString attachingText(int count)
{
    return count == 1 ? QStringLiteral("Attaching 1 file\u2026") : QStringLiteral("Attaching %1 files\u2026").arg(count);
}

// ---- The tiles' model -------------------------------------------------------------------------------

class AttachmentTileModel : public QAbstractListModel {
public:
    explicit AttachmentTileModel(AttachmentsCard& card) : QAbstractListModel(&card), m_card(card) {}

    void reset()
    {
        beginResetModel();
        endResetModel();
    }
    void changedTile(const QUuid& id)
    {
        const auto& all = m_card.attachments();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i]->id() == id)
                emit dataChanged(index(int(i)), index(int(i)));
    }

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(m_card.attachments().size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_card.attachments().size()))
            return {};
        const auto& attachment = m_card.attachments()[std::size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            return attachment->fileName();
        case Qt::ToolTipRole:
            // Escaped: a file name is anyone's text and must not be read as markup.
            return QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(attachment->fileName().toHtmlEscaped());
        case Qt::AccessibleTextRole: {
            const bool unavailable = m_card.isUnavailable(attachment->id());
            return attachment->fileName() + QStringLiteral(", ")
                   + (unavailable ? QStringLiteral("Can't be opened") : formatFileSize(attachment->byteCount()));
        }
        case AttachmentIdRole:
            return attachment->id();
        default:
            return {};
        }
    }

private:
    AttachmentsCard& m_card;
};

// ---- The tiles' painter -----------------------------------------------------------------------------

class AttachmentTileDelegate : public QStyledItemDelegate {
public:
    AttachmentTileDelegate(AttachmentsCard& card, QListView& view) : QStyledItemDelegate(&view), m_card(card), m_view(view) {}

    static int tileHeight(const QFont& font)
    {
        const QFont caption = ui::smallerFont(font, 2);
        const QFont small = ui::smallerFont(font, 3);
        return boxHeight + 6 + QFontMetrics(caption).height() + 6 + QFontMetrics(small).height();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const QSize grid = m_view.gridSize();
        return {grid.width() - gap, tileHeight(option.font)};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto& all = m_card.attachments();
        if (index.row() >= int(all.size()))
            return;
        const auto attachment = all[std::size_t(index.row())];
        if (isGone(*attachment))
            return;
        const AttachmentsCard::TileState& state = m_card.tileState(attachment->id());
        const QPalette& palette = option.palette;
        const QRect tile(option.rect.topLeft(), QSize(m_view.gridSize().width() - gap, tileHeight(option.font)));

        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(tile.left(), tile.top(), tile.width(), boxHeight);
        QPainterPath boxPath;
        boxPath.addRoundedRect(box, 8, 8);
        QColor fill = ui::inkColor(palette, ui::Ink::quaternary);
        fill.setAlphaF(fill.alphaF() * 0.6);
        p->fillPath(boxPath, fill);

        if (!state.thumbnail.isNull()) {
            const QRectF inner = box.adjusted(8, 8, -8, -8);
            QSizeF size = QSizeF(state.thumbnail.size()).scaled(inner.size(), Qt::KeepAspectRatio);
            QRectF target(QPointF(), size);
            target.moveCenter(inner.center());
            QPainterPath clip;
            clip.addRoundedRect(target, 4, 4);
            p->save();
            p->setClipPath(clip);
            p->drawImage(target, state.thumbnail);
            p->restore();
        } else {
            const QString symbol = state.unavailable ? QStringLiteral("exclamationmark.triangle") : kindSymbol(attachment->kind());
            const QPixmap icon = ui::symbolPixmap(symbol, ui::inkColor(palette, ui::Ink::secondary), 30,
                                                         m_view.devicePixelRatioF());
            QRectF target(0, 0, 30, 30);
            target.moveCenter(box.center());
            p->drawPixmap(target.topLeft(), icon);
        }

        if (const auto offset = attachment->offset()) {
            QFont badgeFont = ui::smallerFont(option.font, 3);
            const QString text = attachmentBadgeText(*offset);
            const QFontMetrics metrics(badgeFont);
            const QSizeF size(metrics.horizontalAdvance(text) + 10, metrics.height() + 4);
            const QRectF capsule(box.right() - 5 - size.width(), box.bottom() - 5 - size.height(), size.width(), size.height());
            QColor material = palette.color(QPalette::Window);
            material.setAlphaF(0.85);
            QPainterPath pill;
            pill.addRoundedRect(capsule, size.height() / 2, size.height() / 2);
            p->fillPath(pill, material);
            p->setFont(badgeFont);
            p->setPen(palette.color(QPalette::WindowText));
            p->drawText(capsule, Qt::AlignCenter, text);
        }

        const bool selected = m_card.selection() == attachment->id() && m_view.hasFocus();
        if (selected) {
            QPen ring(ui::accentColor(palette), 2);
            p->setPen(ring);
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(box.adjusted(1, 1, -1, -1), 7, 7);
        }

        const QFont caption = ui::smallerFont(option.font, 2);
        const QFont small = ui::smallerFont(option.font, 3);
        qreal y = box.bottom() + 6;
        p->setFont(caption);
        p->setPen(palette.color(QPalette::WindowText));
        const QFontMetrics captionMetrics(caption);
        p->drawText(QRectF(tile.left(), y, tile.width(), captionMetrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                    captionMetrics.elidedText(attachment->fileName(), Qt::ElideMiddle, tile.width()));
        y += captionMetrics.height() + 6;
        p->setFont(small);
        p->setPen(state.unavailable ? ui::systemOrange() : ui::inkColor(palette, ui::Ink::secondary));
        p->drawText(QRectF(tile.left(), y, tile.width(), QFontMetrics(small).height()), Qt::AlignHCenter | Qt::AlignTop,
                    state.unavailable ? QStringLiteral("Can't be opened") : formatFileSize(attachment->byteCount()));
        p->restore();
    }

private:
    AttachmentsCard& m_card;
    QListView& m_view;
};

// ---- The grid ---------------------------------------------------------------------------------------

class AttachmentTileGrid : public QListView {
public:
    explicit AttachmentTileGrid(AttachmentsCard& card, QWidget* parent) : QListView(parent), m_card(card)
    {
        setObjectName(QStringLiteral("attachmentGrid"));
        setAccessibleName(QStringLiteral("Attachments"));
        setViewMode(QListView::IconMode);
        setMovement(QListView::Static);
        setResizeMode(QListView::Adjust);
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        setUniformItemSizes(true);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setContextMenuPolicy(Qt::CustomContextMenu);
        setMouseTracking(true);
        setAttribute(Qt::WA_MacShowFocusRect, false);
        // The card's fill shows through: no base colour behind the tiles.
        QPalette clear = palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        setPalette(clear);
        viewport()->setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Columns of 116–140 px, 12 apart; as tall as its rows, so the page scrolls and the grid never does.
    void layOut()
    {
        // Each grid cell holds a tile and the gap after it, and the view wraps a row before a cell
        // that would pass its last pixel: the columns counted here are the columns it lays out.
        const int available = std::max(minimumCell + gap, viewport()->width() - 1);
        const int columns = std::max(1, available / (minimumCell + gap));
        const int cell = std::min(maximumCell, available / columns - gap);
        const int height = AttachmentTileDelegate::tileHeight(font());
        const QSize grid(cell + gap, height + gap);
        if (gridSize() != grid)
            setGridSize(grid);
        const int count = model() ? model()->rowCount() : 0;
        const int rows = count == 0 ? 0 : (count + columns - 1) / columns;
        setFixedHeight(std::max(0, rows * grid.height() - gap) + 2);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QListView::resizeEvent(event);
        layOut();
    }

    void focusInEvent(QFocusEvent* event) override
    {
        QListView::focusInEvent(event);
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QListView::focusOutEvent(event);
        viewport()->update();
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        bool handled = false;
        switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            handled = m_card.withSelectedAttachment([this](const auto& a) { m_card.open(a); });
            break;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            handled = m_card.withSelectedAttachment([this](const auto& a) { m_card.confirmAndRemove(a); });
            break;
        case Qt::Key_Left:
            handled = m_card.moveSelection(-1);
            break;
        case Qt::Key_Right:
            handled = m_card.moveSelection(+1);
            break;
        default:
            break;
        }
        if (handled)
            event->accept();
        else
            QWidget::keyPressEvent(event); // passes on to the window
    }

private:
    AttachmentsCard& m_card;
};

// ---- The card ---------------------------------------------------------------------------------------

AttachmentsCard::AttachmentsCard(Environment environment, QWidget* parent) : QWidget(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("attachmentsCard"));
    if (!m_env.key)
        m_env.key = KeySource::none();

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    m_noticeBox = new QWidget(content);
    auto* notices = new QVBoxLayout(m_noticeBox);
    notices->setContentsMargins(0, 0, 0, 0);
    notices->setSpacing(8);
    column->addWidget(m_noticeBox);

    m_progress = new QWidget(content);
    auto* progress = new QHBoxLayout(m_progress);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    auto* busy = new QProgressBar(m_progress);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(28, 8);
    busy->setAccessibleName(QStringLiteral("Attaching"));
    m_progressLabel = new QLabel(m_progress);
    m_progressLabel->setFont(ui::smallerFont(font(), 1));
    ui::setInk(m_progressLabel, ui::Ink::secondary);
    progress->addWidget(busy, 0, Qt::AlignVCenter);
    progress->addWidget(m_progressLabel, 1, Qt::AlignVCenter);
    column->addWidget(m_progress);

    m_grid = new AttachmentTileGrid(*this, content);
    m_model = new AttachmentTileModel(*this);
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(new AttachmentTileDelegate(*this, *m_grid));
    column->addWidget(m_grid);
    connect(m_grid, &QListView::pressed, this, [this](const QModelIndex& index) {
        setSelection(index.data(AttachmentIdRole).toUuid());
        m_grid->setFocus(Qt::MouseFocusReason);
    });
    connect(m_grid, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (auto a = attachment(index.data(AttachmentIdRole).toUuid()))
            open(a);
    });
    connect(m_grid, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_grid->indexAt(at);
        if (auto a = index.isValid() ? attachment(index.data(AttachmentIdRole).toUuid()) : nullptr) {
            auto menu = contextMenu(a);
            menu->exec(m_grid->viewport()->mapToGlobal(at));
        }
    });

    m_attach = new QToolButton;
    m_attach->setObjectName(QStringLiteral("attachButton"));
    m_attach->setAutoRaise(true);
    m_attach->setIcon(QIcon(ui::symbolPixmap(QStringLiteral("plus"), ui::inkColor(palette(), ui::Ink::secondary),
                                                    16, devicePixelRatioF())));
    m_attach->setToolTip(QStringLiteral("Attach files to this meeting"));
    m_attach->setAccessibleName(QStringLiteral("Attach"));
    m_attach->setAccessibleDescription(QStringLiteral("Attach files to this meeting"));
    connect(m_attach, &QToolButton::clicked, this, &AttachmentsCard::chooseAttachmentFiles);

    m_card = new Card(QStringLiteral("Attachments"), QStringLiteral("paperclip"), content, m_attach, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card);

    connect(&m_env.orchestrator, &SessionOrchestrator::changed, this, [this](SessionOrchestrator::Field field) {
        if (field == SessionOrchestrator::Field::revision)
            refresh();
    });
    connect(&m_env.edits, &MeetingEdits::changed, this, &AttachmentsCard::refresh);
    connect(&m_env.previewer, &AttachmentPreviewer::changed, this, &AttachmentsCard::refresh);
    refresh();
}

AttachmentsCard::~AttachmentsCard() = default;

QListView* AttachmentsCard::grid() const
{
    return m_grid;
}

void AttachmentsCard::setMeeting(const SessionStore::MeetingPtr& meeting)
{
    if (meeting == m_meeting)
        return refresh();
    const bool another = !meeting || !m_meeting || meeting->id() != m_meeting->id();
    m_meeting = meeting;
    if (another) {
        m_selection.reset();
        m_tiles.clear();
    }
    refresh();
}

bool AttachmentsCard::hasContent() const
{
    if (!m_meeting || isGone(*m_meeting))
        return false;
    const QUuid id = m_meeting->id();
    return !m_attachments.empty() || m_env.edits.attachingCounts().value(id) >= 1
           || !m_env.edits.attachmentNotes().value(id).isEmpty() || m_env.previewer.error().has_value();
}

void AttachmentsCard::refresh()
{
    std::vector<std::shared_ptr<MeetingAttachment>> now;
    if (m_meeting && !isGone(*m_meeting))
        for (auto& a : m_meeting->attachmentsSorted())
            if (!isGone(*a))
                now.push_back(a);
    if (now != m_attachments) {
        m_attachments = std::move(now);
        m_model->reset();
        if (m_selection && !attachment(*m_selection))
            m_grid->setCurrentIndex({});
        else
            setSelection(m_selection);
    }
    rebuildNotices();
    const int attaching = m_meeting ? m_env.edits.attachingCounts().value(m_meeting->id()) : 0;
    m_progress->setVisible(attaching >= 1);
    if (attaching >= 1)
        m_progressLabel->setText(attachingText(attaching));
    m_grid->setVisible(!m_attachments.empty());
    m_grid->layOut();
    setVisible(hasContent());
}

void AttachmentsCard::rebuildNotices()
{
    const QStringList notes = m_meeting && !isGone(*m_meeting) ? m_env.edits.attachmentNotes().value(m_meeting->id())
                                                               : QStringList();
    const std::optional<QString> error = m_env.previewer.error();
    if (notes == m_shownNotes && error == m_shownError && (notes.isEmpty() == !m_notesNotice)
        && (!error == !m_errorNotice))
        return;
    delete m_notesNotice;
    m_notesNotice = nullptr;
    delete m_errorNotice;
    m_errorNotice = nullptr;
    m_shownNotes = notes;
    m_shownError = error;
    if (!notes.isEmpty()) {
        auto* dismiss = new QPushButton(QStringLiteral("Dismiss"));
        connect(dismiss, &QPushButton::clicked, this, [this] {
            if (m_meeting)
                m_env.edits.dismissAttachmentNote(m_meeting);
        });
        m_notesNotice = new ui::CardNotice(QStringLiteral("exclamationmark.triangle.fill"), ui::systemOrange(),
                                                  notes.join(u'\n'), dismiss, m_noticeBox);
        m_noticeBox->layout()->addWidget(m_notesNotice);
    }
    if (error) {
        auto* dismiss = new QPushButton(QStringLiteral("Dismiss"));
        connect(dismiss, &QPushButton::clicked, this, [this] { m_env.previewer.setError(std::nullopt); });
        m_errorNotice = new ui::CardNotice(QStringLiteral("exclamationmark.triangle.fill"), ui::systemOrange(),
                                                  *error, dismiss, m_noticeBox);
        m_noticeBox->layout()->addWidget(m_errorNotice);
    }
    m_noticeBox->setVisible(m_notesNotice || m_errorNotice);
}

std::shared_ptr<MeetingAttachment> AttachmentsCard::attachment(const QUuid& id) const
{
    for (const auto& a : m_attachments)
        if (a->id() == id && !isGone(*a))
            return a;
    return nullptr;
}

void AttachmentsCard::setSelection(const std::optional<QUuid>& id)
{
    m_selection = id;
    QModelIndex current;
    if (id)
        for (std::size_t i = 0; i < m_attachments.size(); ++i)
            if (m_attachments[i]->id() == *id)
                current = m_model->index(int(i));
    if (current.isValid())
        m_grid->setCurrentIndex(current);
    else
        m_grid->clearSelection();
    m_grid->viewport()->update();
}

bool AttachmentsCard::moveSelection(int by)
{
    if (m_attachments.empty())
        return false;
    const int count = int(m_attachments.size());
    int index = -1;
    if (m_selection)
        for (int i = 0; i < count; ++i)
            if (m_attachments[std::size_t(i)]->id() == *m_selection)
                index = i;
    const int next = index < 0 ? (by > 0 ? 0 : count - 1) : std::clamp(index + by, 0, count - 1);
    setSelection(m_attachments[std::size_t(next)]->id());
    return true;
}

bool AttachmentsCard::withSelectedAttachment(const std::function<void(const std::shared_ptr<MeetingAttachment>&)>& action)
{
    if (!m_selection)
        return false;
    auto found = attachment(*m_selection);
    if (!found)
        return false;
    action(found);
    return true;
}

void AttachmentsCard::open(const std::shared_ptr<MeetingAttachment>& attachment)
{
    m_env.previewer.open(attachment);
}

void AttachmentsCard::confirmAndRemove(const std::shared_ptr<MeetingAttachment>& attachment)
{
    if (!m_env.dialogs || !attachment || isGone(*attachment))
        return;
    QPointer<AttachmentsCard> self(this);
    ui::confirmAttachmentRemoval(*m_env.dialogs, attachment->fileName(), [self, attachment](bool confirmed) {
        if (!self || !confirmed || isGone(*attachment))
            return;
        if (self->m_selection == attachment->id())
            self->setSelection(std::nullopt);
        self->m_env.edits.removeAttachment(attachment);
    });
}

void AttachmentsCard::chooseAttachmentFiles()
{
    if (!m_env.dialogs || !m_meeting)
        return;
    QPointer<AttachmentsCard> self(this);
    const SessionStore::MeetingPtr meeting = m_meeting;
    chooseFiles(*m_env.dialogs, [self, meeting](AttachmentSources sources) {
        if (self)
            self->m_env.edits.attachFiles(sources, meeting);
    });
}

void AttachmentsCard::saveCopy(const std::shared_ptr<MeetingAttachment>& attachment)
{
    if (!m_env.dialogs || !attachment || isGone(*attachment))
        return;
    const auto meeting = attachment->session();
    if (!meeting || isGone(*meeting))
        return;
    const QUuid meetingId = meeting->id();
    const QUuid attachmentId = attachment->id();
    const QString fileName = attachment->fileName();
    const QString suffix = QFileInfo(fileName).suffix();
    ui::SaveRequest request{QStringLiteral("Save As\u2026"), fileName,
                                   suffix.isEmpty() ? QString() : QStringLiteral("*.%1").arg(suffix)};
    QPointer<AttachmentsCard> self(this);
    m_env.dialogs->saveLocation(request, [self, meeting, meetingId, attachmentId, fileName](std::optional<QString> path) {
        if (!self || !path)
            return;
        ++self->m_pending;
        const QString source = SessionAttachments::fileURL(attachmentId, meetingId, DataDirectory::attachmentsURL(),
                                                           SessionAttachments::FileRole::Copy);
        (void)QtConcurrent::run([self, meeting, fileName, source, destination = *path, key = self->m_env.key] {
            // The plain copy is written owner-only through a working file and renamed into place; an
            // existing file is replaced, its permissions never widened.
            std::optional<QString> failure;
            if (auto k = key(); !k)
                failure = FilesError(k.error()).description();
            else if (auto saved = AudioSeal::unsealFile(source, destination, *k); !saved)
                failure = saved.error().description();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, meeting, fileName, failure] {
                    if (!self)
                        return;
                    --self->m_pending;
                    if (failure)
                        self->m_env.edits.addAttachmentNote(
                            meeting, QStringLiteral("Nalto couldn't save %1: %2").arg(curlyQuoted(fileName), *failure));
                    emit self->workFinished();
                },
                Qt::QueuedConnection);
        });
    });
}

std::unique_ptr<QMenu> AttachmentsCard::contextMenu(const std::shared_ptr<MeetingAttachment>& attachment)
{
    auto menu = std::make_unique<QMenu>(this);
    QPointer<AttachmentsCard> self(this);
    menu->addAction(QStringLiteral("Open"), this, [this, attachment] { open(attachment); });
    menu->addAction(QStringLiteral("Save As\u2026"), this, [this, attachment] { saveCopy(attachment); });
    if (attachment->offset())
        menu->addAction(QStringLiteral("Show in Transcript"), this, [this, attachment] {
            if (m_env.showInTranscript)
                m_env.showInTranscript(attachment);
        });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Remove\u2026"), this, [this, attachment] { confirmAndRemove(attachment); });
    return menu;
}

const AttachmentsCard::TileState& AttachmentsCard::tileState(const QUuid& attachment)
{
    TileState& state = m_tiles[attachment];
    if (!state.requested) {
        state.requested = true;
        startTileRead(attachment);
    }
    return state;
}

void AttachmentsCard::startTileRead(const QUuid& attachment)
{
    if (!m_meeting)
        return;
    ++m_pending;
    QPointer<AttachmentsCard> self(this);
    const QUuid meeting = m_meeting->id();
    (void)QtConcurrent::run(&tileReader(), [self, meeting, attachment, key = m_env.key] {
        const QString folder = DataDirectory::attachmentsURL();
        const bool exists = SessionAttachments::fileExists(attachment, meeting, folder);
        QImage thumbnail;
        if (const auto bytes = SessionAttachments::readThumbnail(attachment, meeting, folder, key))
            thumbnail = QImage::fromData(*bytes);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, attachment, exists, thumbnail] {
                if (self)
                    self->tileRead(attachment, exists, thumbnail);
            },
            Qt::QueuedConnection);
    });
}

void AttachmentsCard::tileRead(const QUuid& attachment, bool exists, const QImage& thumbnail)
{
    --m_pending;
    if (m_tiles.contains(attachment)) {
        TileState& state = m_tiles[attachment];
        state.read = true;
        state.unavailable = !exists;
        state.thumbnail = thumbnail;
        m_model->changedTile(attachment);
    }
    emit workFinished();
}

} // namespace nalto::ui
