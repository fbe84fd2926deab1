#pragma once
// The checks of the write tools (rename_speaker, correct_text, update_summary, update_on_screen)
// against a snapshot of the meeting they change: what a call asks for, refused with a whole sentence
// before anything is saved. A plain value made afresh for each call; main thread.

#include "nalto/mcp/meeting_queries.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct CorrectionQueries {
    using ToolError = MeetingQueries::ToolError;
    template <typename T>
    using Outcome = MeetingQueries::Outcome<T>;

    // One accepted text edit: the segment's index in the snapshot's order and the trimmed texts.
    struct TextEdit {
        qsizetype segment = 0;
        QString expectedText;
        QString text;
        bool operator==(const TextEdit&) const = default;
    };
    enum class Status { applied, unchanged, stale, notFound, invalid };
    // The verdict on one requested edit, in request order.
    struct EditOutcome {
        double start = 0;
        Status status = Status::invalid;
        std::optional<QString> message;
    };
    struct Edits {
        std::vector<TextEdit> edits;
        std::vector<EditOutcome> outcomes;
        // The edit of each applied outcome, by outcome index.
        std::vector<std::pair<std::size_t, std::size_t>> appliedAt;
    };
    struct Rename {
        QStringList labels;
        std::optional<QString> name;
        bool merged = false;
    };

    MeetingSnapshot meeting;
    QString userName; // as the settings give it, untrimmed

    static const QString correctionsOffMessage;
    static const QString onScreenOffMessage;
    static const QString saveFailedMessage;
    static const QString staleMessage;
    static constexpr double startTolerance = 0.051;
    static constexpr int maxEdits = 50;
    static constexpr int maxTextCharacters = 2000;
    static constexpr int maxNameCharacters = 80;
    static constexpr int maxSummaryCharacters = 20000;

    static QString statusText(Status status);
    // Trimmed of white space and line breaks, then compared under canonical equivalence.
    static bool sameText(const QString& a, const QString& b);
    // The two are the same name under the search folding: a full-length match of one in the other.
    static bool sameName(const QString& a, const QString& b);
    static QStringList uniqueLabels(const QStringList& labels);

    Outcome<Rename> speakerRename(const QJsonObject& arguments) const;
    Outcome<Edits> textEdits(const QJsonObject& arguments) const;
    static QJsonObject renameResult(const Rename& rename);
    static QJsonObject editsResult(const Edits& edits);

    // The summary as it will be stored: trimmed, starting with "## Overview", no thinking, the user's
    // "(me)" marks taken out.
    Outcome<QString> summary(const QJsonObject& arguments) const;
    // The On screen text in its canonical form, none when absent and not required.
    Outcome<std::optional<QString>> onScreen(const QJsonObject& arguments, bool required) const;
    // The user's display name without the " (me)" that the read tools add to it.
    QString withoutMeMarks(QString text) const;
};
