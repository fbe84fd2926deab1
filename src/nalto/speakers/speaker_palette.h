#pragma once
// Colour slots for the speakers of a transcript. A person's slot comes from a hash of their name, so
// one person keeps one colour from meeting to meeting; the placeholders "Them" and "Speaker N" fill
// the slots left. Pure; safe on any thread.

#include <QHash>
#include <QString>
#include <QStringList>

// Each distinct label of `labels` (in turn order, repeats allowed) → a slot in 0 … count − 1 (a count
// below 1 counts as 1). People first, in order of first appearance: the FNV-1a 64 hash of the UTF-8 of
// their personNameKey modulo count, probing on to the next free slot, or the hashed slot itself when
// all are taken. Then "Them" and the labels that are wholly "Speaker", one space and digits: the
// lowest free slot, or when none is free a counter that rotates from 0.
QHash<QString, int> speakerPaletteSlots(const QStringList& labels, int count);
