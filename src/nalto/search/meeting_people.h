#pragma once
// The other people of a meeting, merged from the calendar's attendees, the call's participant
// roster and the names chosen for transcript speakers: one ordered list without the user, without
// generic "Speaker N" labels and without duplicates, and the short "with …" line of a list row.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace MeetingGroups {

// attendees: the linked event's attendees; participants: the call's roster; speakerNames: speaker
// label to chosen name; userNames: the user's own names (never listed, nor is "Me").
QStringList people(const QStringList& attendees, const QStringList& participants,
                   const QMap<QString, QString>& speakerNames, const QStringList& userNames);

// "with Anna and Jan", "with Anna Nowak and Anna Kowalska", "with 4 people", "with 1 person", or none.
// `speakers` are the meeting's transcript speaker labels.
std::optional<QString> peopleLine(const QStringList& attendees, const QStringList& participants,
                                  const QMap<QString, QString>& speakerNames, const QStringList& userNames,
                                  const QStringList& speakers);

// "Dr. Jane Smith" → "Jane Smith"; a name that is only an honorific keeps it.
QString withoutHonorifics(QStringView name);

// The words of a name's person key.
QStringList nameWords(QStringView name);

} // namespace MeetingGroups
