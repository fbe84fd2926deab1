#include "nalto/ui/meeting/onscreen/on_screen_card.h"

#include "base/app_version.h"
#include "nalto/ui/kit/card_footer.h"
#include "nalto/ui/kit/card_parts.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/kit/wrapping_label.h"
#include "nalto/ui/meeting/attachment_previewer.h"
#include "nalto/ui/meeting/meeting_copy.h"
#include "nalto/files/data_directory.h"
#include "nalto/model/time_format.h"
#include "nalto/ui/meeting/onscreen/on_screen_card_text.h"
#include "nalto/ui/meeting/onscreen/on_screen_thumbnail.h"
#include "nalto/onscreen/on_screen_text.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"
#include "nalto/ui/meeting/summary/summary_card_text.h"
#include "nalto/summaries/summary_model.h"
#include "nalto/summaries/summary_text.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace nalto::ui {

namespace {

using ui::cardCalloutFont;
using ui::cardCaptionFont;
using ui::cardIconButton;
using ui::cardTextLabel;
using Kind = MeetingPasses::PassStatus::Kind;
using Field = MeetingPasses::Field;

PassCard::Pass onScreenPass()
{
    const QString notRead = QStringLiteral("Nalto can read the files shown during the call on this computer and note "
                                           "what they add.");
    return {
        .name = QStringLiteral("onScreen"),
        .title = QStringLiteral("On screen"),
        .symbol = QStringLiteral("rectangle.on.rectangle"),
        .copyHelp = QStringLiteral("Copy On screen as Markdown"),
        .editHelp = QStringLiteral("Edit On screen"),
        .editorHeight = 120,
        .runName = QStringLiteral("onScreenRead"),
        .runTitle = QStringLiteral("Read Files"),
        .runAgainTitle = QStringLiteral("Read Again"),
        .runNowName = QStringLiteral("onScreenReadNow"),
        .runNowTitle = QStringLiteral("Read Now"),
        .noneName = QStringLiteral("onScreenNotRead"),
        .noneText = notRead,
        .noneTextUntilDone = notRead,
        .workingName = QStringLiteral("onScreenReading"),
        .workingText = QStringLiteral("Reading the files on this computer…"),
        .staleName = QStringLiteral("onScreenStale"),
        .staleText = QStringLiteral("Files were attached or removed since this was written."),
        .sides = Qt::AlignVCenter,
        .noneSpacing = 8,
        .workFields = {Field::onScreenQueue, Field::readingID, Field::onScreenOnBattery, Field::onScreenHeldSince,
                       Field::onScreenAsked},
        .status = &MeetingPasses::onScreenStatus,
        .queue = &MeetingPasses::onScreenQueue,
        .heldOnBattery = &MeetingPasses::isOnScreenHeldOnBattery,
        .enqueue = &MeetingPasses::enqueueOnScreen,
        .runOnBattery = &MeetingPasses::runOnScreenOnBattery,
        .waitingText = &OnScreenCardText::waitingText,
        .confirmRun = &ui::confirmReadFilesAgain,
        .copy = &ui::copyOnScreen,
    };
}

} // namespace

OnScreenCard::OnScreenCard(Environment environment, QWidget* parent)
    : PassCard({environment.orchestrator, environment.recording, environment.passes, environment.edits,
                environment.dashboard, environment.store, environment.defaults,
                environment.dialogs, environment.model},
               onScreenPass(), parent),
      m_previewer(environment.previewer), m_showInTranscript(std::move(environment.showInTranscript)),
      m_key(KeySource::orNone(std::move(environment.key))),
      m_developerCopy(environment.developerCopy.value_or(isDevBuild()))
{
    // First in the header, before Copy and Edit, for the eye, the Tab key and screen readers alike.
    m_readings = cardIconButton(QStringLiteral("text.viewfinder"),
                                QStringLiteral("Copy what the reader wrote for each file (dev builds only)"),
                                QStringLiteral("onScreenReadings"), m_accessory);
    m_readings->stackUnder(m_copy);
    QWidget::setTabOrder(m_readings, m_copy);
    QWidget::setTabOrder(m_copy, m_edit);
    m_accessoryButtons->insertWidget(0, m_readings);
    connect(m_readings, &QToolButton::clicked, this, [this] { copyReadings(); });

    m_editorColumn->addWidget(editor());
    m_editErrorLabel = cardTextLabel(QString(), cardCaptionFont(font()), ui::Ink::primary, m_editorArea);
    m_editErrorLabel->setObjectName(QStringLiteral("onScreenSaveError"));
    ui::setTint(m_editErrorLabel, ui::systemOrange());
    m_editorColumn->addWidget(m_editErrorLabel);
    auto* hint = cardTextLabel(QStringLiteral("One \"- [mm:ss] fact\" per line · Ctrl+↩ to save"),
                               cardCaptionFont(font()), ui::Ink::tertiary, m_editorArea);
    hint->setWordWrap(false);
    m_editorButtons->addWidget(hint);
    m_editorColumn->addLayout(m_editorButtons);
    refresh();
}

OnScreenCard::~OnScreenCard()
{
    // Rows put aside belong to no widget: the card takes them along.
    if (m_facts && !m_facts->parent())
        delete m_facts.data();
}

void OnScreenCard::meetingChanged()
{
    clearBody();
    dropFactList();
}

bool OnScreenCard::hasContent() const
{
    return m_meeting && m_meeting->isLive() && SessionReads::hasOnScreenMaterial(*m_meeting);
}

bool OnScreenCard::shows() const
{
    return hasContent();
}

std::optional<QString> OnScreenCard::displayText() const
{
    if (!m_meeting || m_meeting->isDeleted() || !m_meeting->context())
        return std::nullopt;
    return m_meeting->onScreenWithNames(userLabel());
}

QStringList OnScreenCard::attachmentsShown() const
{
    QStringList attachments;
    for (const auto& a : SessionReads::orderedAttachments(*m_meeting))
        attachments << a->id().toString() + a->fileName() + QString::number(a->offset().value_or(-1));
    return attachments;
}

QStringList OnScreenCard::drawnFrom() const
{
    return {displayText().value_or(QStringLiteral("\x01")), attachmentsShown().join(QChar(0x1e)),
            m_meeting->onScreenGeneratedAt() ? m_meeting->onScreenGeneratedAt()->toString(Qt::ISODateWithMs)
                                             : QString(),
            m_meeting->onScreenEditedAt() ? m_meeting->onScreenEditedAt()->toString(Qt::ISODateWithMs) : QString()};
}

QString OnScreenCard::editableText() const
{
    return displayText().value_or(QString());
}

std::optional<QString> OnScreenCard::storeEdit(const QString& draft)
{
    return m_env.edits.editOnScreen(draft, m_meeting);
}

std::optional<QString> OnScreenCard::runUnavailable() const
{
    return OnScreenCardText::readUnavailable(m_env.orchestrator.summariesEnabled(), m_meeting->state(),
                                             !m_meeting->attachmentsSorted().empty());
}

bool OnScreenCard::keepsAside(const QWidget* widget) const
{
    return widget == m_facts;
}

void OnScreenCard::drawHeader()
{
    const std::optional<QString> text = displayText();
    m_readings->setVisible(m_developerCopy);
    m_copy->setVisible(text && !text->isEmpty());
}

bool OnScreenCard::remark()
{
    return m_facts && m_marked.mark(query(), m_spot);
}

void OnScreenCard::addResult(Kind kind)
{
    m_bodyLayout->addWidget(cachedFactList());
    m_bodyLayout->addWidget(footer(kind == Kind::current));
}

QWidget* OnScreenCard::factList()
{
    m_marked.reset(query(), m_spot);
    const QString text = displayText().value_or(QString());
    const QList<OnScreenText::Line> lines = OnScreenText::lines(text);
    const QFont callout = cardCalloutFont(font());
    if (lines.isEmpty())
        return cardTextLabel(QStringLiteral("The files shown during the call add nothing the transcript doesn't say."),
                             callout, ui::Ink::secondary);

    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("onScreenFacts"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const auto ordered = SessionReads::orderedAttachments(*m_meeting);
    const QUuid meetingId = m_meeting->id();
    const auto key = m_key;
    const OnScreenThumbnail::Reader reader = [key](const QUuid& attachment, const QUuid& meeting) {
        return SessionAttachments::readThumbnail(attachment, meeting, DataDirectory::attachmentsURL(), key);
    };
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const OnScreenText::Line& line = lines[n];
        auto* factRow = new QWidget(list);
        factRow->setObjectName(QStringLiteral("find-onscreen-%1").arg(n));
        auto* layout = new QHBoxLayout(factRow);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        const auto attachment = OnScreenCardText::matchingAttachment(line.offset, ordered);
        if (line.offset) {
            const QString clock = formatClock(*line.offset);
            if (attachment) {
                auto* time = new QToolButton(factRow);
                time->setObjectName(QStringLiteral("onScreenTime"));
                time->setText(clock);
                time->setAutoRaise(true);
                time->setFont(callout);
                time->setCursor(Qt::PointingHandCursor);
                time->setToolTip(QStringLiteral("Show in the transcript"));
                time->setAccessibleName(clock);
                time->setAccessibleDescription(QStringLiteral("Show in the transcript"));
                QPalette link = time->palette();
                link.setColor(QPalette::ButtonText, ui::accentColor(palette()));
                time->setPalette(link);
                connect(time, &QToolButton::clicked, this, [this, attachment] {
                    if (m_showInTranscript && !attachment->isDeleted())
                        m_showInTranscript(attachment);
                });
                layout->addWidget(time, 0, Qt::AlignTop);
            } else {
                auto* time = cardTextLabel(clock, callout, ui::Ink::secondary, factRow);
                time->setObjectName(QStringLiteral("onScreenTime"));
                time->setWordWrap(false);
                layout->addWidget(time, 0, Qt::AlignTop);
            }
        }
        if (attachment) {
            auto* thumbnail = new OnScreenThumbnail(attachment->id(), meetingId, attachment->fileName(), reader, factRow);
            connect(thumbnail, &OnScreenThumbnail::clicked, this, [this, attachment] {
                if (!attachment->isDeleted())
                    m_previewer.open(attachment);
            });
            layout->addWidget(thumbnail, 0, Qt::AlignTop);
        }
        if (line.isWarning) {
            auto* mark = ui::symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), ui::systemOrange(),
                                                callout, factRow);
            mark->setToolTip(QStringLiteral("A screen and what was said disagree"));
            mark->setAccessibleName(QStringLiteral("A screen and what was said disagree"));
            layout->addWidget(mark, 0, Qt::AlignTop);
        }
        StyledText styled = SummaryText::attributed(line.text);
        auto* fact = new WrappingLabel(factRow);
        fact->setObjectName(QStringLiteral("onScreenFact"));
        fact->setAccessibleName(styled.text);
        m_marked.add(fact, std::move(styled), n);
        fact->setWordWrap(true);
        fact->setFont(callout);
        fact->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        if (line.isWarning)
            ui::setTint(fact, ui::systemOrange());
        layout->addWidget(fact, 1, Qt::AlignTop);
        column->addWidget(factRow);
    }
    return list;
}

QWidget* OnScreenCard::cachedFactList()
{
    // The inks and the font the rows took when they were made count too (dark mode, larger text): the
    // rows are made apart from the card, in the application's palette, and keep their inks.
    const QString shown = QStringList{m_meeting->id().toString(), displayText().value_or(QString()),
                                      attachmentsShown().join(QChar(0x1e)),
                                      QString::number(QApplication::palette().cacheKey()),
                                      QString::number(palette().cacheKey()), font().key()}
                              .join(QChar(0x1f));
    if (!m_facts || shown != m_factsShown || !m_marked.mark(query(), m_spot)) {
        dropFactList();
        m_facts = factList();
        m_factsShown = shown;
    }
    return m_facts;
}

void OnScreenCard::dropFactList()
{
    if (m_facts && !m_facts->parent())
        m_facts->deleteLater();
    m_facts = nullptr;
    m_factsShown.clear();
}

QWidget* OnScreenCard::footer(bool withReadAgain)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("onScreenFooterRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString text = ui::CardFooter::line(
        m_meeting->onScreenGeneratedAt(), QStringLiteral("Read on this computer"), m_meeting->onScreenEditedAt(),
        ui::CardFooter::changes(TranscriptRevision::Kind::onScreen, *m_meeting));
    auto* label = cardTextLabel(text, cardCaptionFont(font()), ui::Ink::tertiary, row);
    label->setObjectName(QStringLiteral("onScreenFooter"));
    layout->addWidget(label, 1);
    if (withReadAgain) {
        QPushButton* again = runButton(QStringLiteral("Read Again…"));
        again->setParent(row);
        layout->addWidget(again);
    }
    return row;
}

void OnScreenCard::copyReadings(std::function<void()> done)
{
    if (!m_meeting)
        return;
    // Plain values only leave the main thread: ids, labels and names.
    struct Entry {
        QUuid attachment;
        QString label;
        QString fileName;
    };
    std::vector<Entry> entries;
    for (const auto& a : SessionReads::orderedAttachments(*m_meeting))
        entries.push_back({a->id(), formatClock(a->offset().value_or(0)), a->fileName()});
    const QUuid meeting = m_meeting->id();
    const auto key = m_key;
    const QString folder = DataDirectory::attachmentsURL();
    (void)QtConcurrent::run([entries = std::move(entries), meeting, key, folder, done = std::move(done)] {
        QList<OnScreenText::Reading> readings;
        for (const Entry& e : entries) {
            auto record = SessionAttachments::readRecord(e.attachment, meeting, folder, key);
            readings.append({e.label, e.fileName, record ? *record : std::nullopt});
        }
        const QString document = OnScreenText::readingsDocument(readings);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [document, done] {
                QClipboard* clipboard = QApplication::clipboard();
                clipboard->clear();
                clipboard->setText(document);
                if (done)
                    done();
            },
            Qt::QueuedConnection);
    });
}

} // namespace nalto::ui
