#include "nalto/speakers/participant_label.h"

#include "brisko/core/text_sanitizer.h"

#include <QString>

#include <algorithm>
#include <array>

namespace {

constexpr std::array<std::u16string_view, 7> noticeBeginnings{
    u"pinned for", u"you are presenting", u"you're presenting", u"presenting",
    u"przypięte",  u"prezentujesz",       u"prezentacja"};
constexpr std::array<std::u16string_view, 2> presentingBeginnings{u"you are presenting", u"you're presenting"};
constexpr std::array<std::u16string_view, 4> presentationEndings{u"(presentation)", u"(your presentation)",
                                                                 u"(prezentacja)", u"(twoja prezentacja)"};
constexpr std::array<std::u16string_view, 2> zoomControls{u"zoom in", u"zoom out"};

// Compared with the whole trimmed text, as written.
constexpr std::array<std::u16string_view, 12> controlLabels{
    u"You",  u"Ty",         u"Pinned", u"Presenting", u"More options", u"Więcej opcji",
    u"Reframe", u"Zmień kadr", u"Unpin", u"Pin", u"Mute", u"Remove"};
// Compared with each word, lower-cased.
constexpr std::array<std::u16string_view, 32> actionWords{
    u"mute",  u"unmute", u"unpin",   u"enter", u"exit",  u"remove",   u"turn",    u"show",
    u"hide",  u"open",   u"close",   u"reframe", u"present", u"stop", u"start",   u"raise",
    u"lower", u"send",   u"leave",   u"join",  u"apply", u"wycisz",   u"przypnij", u"odepnij",
    u"pokaż", u"ukryj",  u"włącz",   u"wyłącz", u"usuń", u"otwórz",   u"zamknij", u"zakończ"};
// Compared with the first of several words, lower-cased.
constexpr std::array<std::u16string_view, 10> joiningWords{u"and", u"or", u"of",   u"the", u"with",
                                                           u"to",  u"i",  u"oraz", u"lub", u"z"};

template <size_t N>
bool any(const std::array<std::u16string_view, N>& list, auto test)
{
    return std::any_of(list.begin(), list.end(), [&](std::u16string_view entry) { return test(QStringView(entry)); });
}

template <size_t N>
bool listed(const std::array<std::u16string_view, N>& list, QStringView text)
{
    return any(list, [&](QStringView entry) { return text == entry; });
}

bool endsAsPresentation(const QString& label)
{
    return any(presentationEndings, [&](QStringView entry) { return label.endsWith(entry); }) ||
           listed(zoomControls, label);
}

bool hasLetter(const QString& text)
{
    const QList<uint> codePoints = text.toUcs4();
    return std::any_of(codePoints.begin(), codePoints.end(), [](uint c) { return QChar::isLetter(char32_t(c)); });
}

bool isCapitalised(const QString& word)
{
    return QChar::isUpper(char32_t(word.toUcs4().value(0)));
}

// The text's score as a name, or none when it cannot be one.
std::optional<int> nameScore(const QString& text)
{
    if (text.isEmpty() || isNonParticipantLabel(text) || listed(controlLabels, text) ||
        brisko::characterCount(text) > 60)
        return std::nullopt;
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    if (words.size() > 4 || !hasLetter(text) || text.contains(u':'))
        return std::nullopt;
    if (std::any_of(words.begin(), words.end(), [](const QString& w) { return listed(actionWords, w.toLower()); }))
        return std::nullopt;
    if (words.size() >= 2 && listed(joiningWords, words.first().toLower()))
        return std::nullopt;
    if (text.contains(u"'s ") || text.contains(u"\u2019s "))
        return std::nullopt;
    const bool capitalised = std::all_of(words.begin(), words.end(), isCapitalised);
    switch (words.size()) {
    case 1: return capitalised ? 3 : -1;
    case 2:
    case 3: return capitalised ? 6 : 2;
    default: return capitalised ? 4 : 0;
    }
}

} // namespace

bool isNonParticipantLabel(QStringView text)
{
    const QString label = text.trimmed().toString().toLower();
    return any(noticeBeginnings, [&](QStringView entry) { return label.startsWith(entry); }) ||
           endsAsPresentation(label);
}

bool isPresentationNotice(QStringView text)
{
    const QString label = text.trimmed().toString().toLower();
    return endsAsPresentation(label) ||
           any(presentingBeginnings, [&](QStringView entry) { return label.startsWith(entry); });
}

std::optional<QString> participantName(const QStringList& texts)
{
    std::optional<QString> best;
    int bestScore = 0;
    for (const QString& raw : texts) {
        const QString text = raw.trimmed();
        const auto score = nameScore(text);
        if (score && (!best || *score > bestScore)) {
            best = text;
            bestScore = *score;
        }
    }
    return best;
}
