#pragma once
// The last section of the MCP settings: what AI apps did through MCP since the app started, newest
// first, one row per entry of the MCP service's activity log (at most its 200). A row tells when the
// call came, which way (this computer, the remote connector, the relay's queue), from which AI app,
// whether it failed and how long it took. Rows follow the log by entry id: a new entry adds one row at
// the top and the oldest row leaves at the bottom; rows already shown are kept as they are. The texts
// an AI app chose (its method and tool names) are shown as one clean line. Main thread.

#include "brisko/relay/mcp_activity_log.h"

#include <QGroupBox>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

#include <unicode/locid.h>

class QLabel;
class QVBoxLayout;

namespace nalto::ui {

// Whether the MCP page shows the section: MCP is switched on, or the log already holds an entry.
bool showsMCPActivity(bool mcpEnabled, const brisko::MCPActivityLog& log);

// A one-line label that shortens its text in the middle when it is too narrow.
class MiddleElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit MiddleElidedLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    // What is drawn at the present width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

class MCPActivityRow : public QWidget {
    Q_OBJECT
public:
    MCPActivityRow(const brisko::MCPActivityEntry& entry, const QString& relayHost, const icu::Locale& locale,
                   QWidget* parent = nullptr);

    const QUuid& entryId() const { return m_id; }
    QLabel* timeLabel() const { return m_time; }
    MiddleElidedLabel* titleLabel() const { return m_title; }
    QLabel* failedLabel() const { return m_failed; }    // none unless the entry failed
    QLabel* durationLabel() const { return m_duration; } // none without a duration
    QLabel* detailLabel() const { return m_detail; }
    // The most lines the detail line takes: 4 for a failure, else 1.
    int detailLineLimit() const { return m_detailLines; }

private:
    QUuid m_id;
    QLabel* m_time = nullptr;
    MiddleElidedLabel* m_title = nullptr;
    QLabel* m_failed = nullptr;
    QLabel* m_duration = nullptr;
    QLabel* m_detail = nullptr;
    int m_detailLines = 1;
};

class MCPActivitySection : public QGroupBox {
    Q_OBJECT
public:
    // `log` is the MCP service's; its texts name the relay host of remote entries. Times are written
    // for `locale`.
    explicit MCPActivitySection(brisko::MCPActivityLog& log, const icu::Locale& locale = icu::Locale::getDefault(),
                                QWidget* parent = nullptr);

    // The rows shown, top to bottom.
    QList<MCPActivityRow*> rows() const;
    QLabel* emptyLabel() const { return m_empty; }
    QLabel* footerLabel() const { return m_footer; }

    // The texts of a row.
    // The hour (with the locale's AM/PM marker where it uses one), minutes and seconds.
    static QString timeText(const QDateTime& date, const icu::Locale& locale);
    // The whole date and time, for the row's tooltip.
    static QString toolTipText(const QDateTime& date, const icu::Locale& locale);
    // Whole milliseconds (halves away from zero) and " ms"; none without a duration.
    static std::optional<QString> durationText(const std::optional<brisko::Seconds>& duration);
    // The entry's title as one printable line.
    static QString titleText(const brisko::MCPActivityEntry& entry);
    static QString transportSymbol(brisko::MCPActivityEntry::Transport transport);
    // The way it came in, the AI app, and a failure's message, joined by " · ".
    static QString detailText(const brisko::MCPActivityEntry& entry, const QString& relayHost);

private:
    // Brings the rows in step with the log: keeps the rows of entries still there, adds the new ones,
    // drops the rest, in the log's order.
    void follow();

    QPointer<brisko::MCPActivityLog> m_log;
    icu::Locale m_locale;
    QVBoxLayout* m_rowsLayout = nullptr;
    QHash<QUuid, MCPActivityRow*> m_rows;
    QLabel* m_empty = nullptr;
    QLabel* m_footer = nullptr;
};

} // namespace nalto::ui
