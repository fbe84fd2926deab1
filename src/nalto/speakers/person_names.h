#pragma once
// People's names arrive in many spellings: tile and roster labels with status words, calendar
// attendees given as handles ("dana.lee@example.com"), participant lists. These pure functions make
// them comparable and presentable. Two names denote one person exactly when their personNameKey values
// are equal. Safe on any thread.

#include <QString>
#include <QStringList>
#include <QStringView>

// The folded form of a name: case and diacritics folded with no locale, then ł ø đ ß æ œ ı written
// as base letters; spaces and tabs trimmed at both ends.
QString nameKey(QStringView name);

// The comparison key of a person: the part before any "@", with . _ - + read as blanks, folded, its
// words joined by single blanks. Empty when only separators, white space or status words were given.
QString personNameKey(QStringView name);

// A presentable name: a text with a blank or a capital, or without any of . _ - + @, stays as it is;
// a handle becomes its capitalised parts ("x.y" → "X Y").
QString displayNameFromHandle(QStringView name);

// The presentable spelling of `name`, taken from the first roster entry of the same person.
QString canonicalName(QStringView name, const QStringList& roster);

// The first list made presentable, then the people only in the second list, spelled as in the first
// when it has them; one entry per person, names without a key dropped, first-seen order kept.
QStringList displayNames(const QStringList& first, const QStringList& second);
