#pragma once
// A meeting's Summary card, drawn in the page's card frame: where the summary stands (none yet,
// failed, waiting and for what, being written, current or out of date), the summary itself in
// sections with the speakers' names and the find highlights, its footer, and the user's actions on it.
// It keeps only the editor's open flag and draft; everything else it reads from the meeting, the
// coordinator, the summary model, the dashboard and the user's name, and it draws again when one of
// them announces a change. Every action is a main-thread call on the coordinator or the dashboard.
//
// Each paragraph and bullet row is named "find-summary-<n>", numbered through the sections (each
// section's paragraphs, then its bullets), so the page can scroll to a find match. Main thread.

#include "nalto/ui/meeting/pass_card.h"
#include "nalto/ui/meeting/summary/marked_lines.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <optional>

class QLabel;

namespace nalto::ui {

class SummaryCard : public PassCard {
    Q_OBJECT
public:
    using Environment = PassCard::Environment;

    explicit SummaryCard(Environment environment, QWidget* parent = nullptr);
    ~SummaryCard() override;

private:
    QStringList drawnFrom() const override;
    QString editableText() const override;
    std::optional<QString> storeEdit(const QString& draft) override;
    std::optional<QString> runUnavailable() const override;
    void addResult(MeetingPasses::PassStatus::Kind kind) override;
    void meetingChanged() override;
    void beforeRead() override;
    void drawEditor() override;
    void editorReset() override;
    bool keepsAside(const QWidget* widget) const override;
    bool remark() override;
    QWidget* summaryBlock();
    // The summary's sections, made again only when what they show changed: a status change (out of
    // date, written again, a failed run over it) keeps them, so their labels are not laid out anew.
    QWidget* cachedSummaryBlock();
    void dropSummaryBlock();

    // What a summary written while the editor is open said: the editor says so.
    bool m_writtenMeanwhile = false;
    std::optional<QDateTime> m_generatedAt;
    QLabel* m_editNotice = nullptr;
    // The summary's lines as drawn, for the find's marks.
    MarkedLines m_marked{MarkedLines::Format::rich};
    QPointer<QWidget> m_block; // the sections last made, in the body or put aside
    QString m_blockShown;      // what they were made from, the find's marks aside
};

} // namespace nalto::ui
