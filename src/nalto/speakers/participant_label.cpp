#include "nalto/speakers/participant_label.h"

#include <QString>

#include <algorithm>
#include <array>

namespace {

constexpr std::array<std::u16string_view, 7> noticeBeginnings{
    u"pinned for", u"you are presenting", u"you're presenting", u"presenting",
    u"przypięte",  u"prezentujesz",       u"prezentacja"};
constexpr std::array<std::u16string_view, 4> presentationEndings{u"(presentation)", u"(your presentation)",
                                                                 u"(prezentacja)", u"(twoja prezentacja)"};
constexpr std::array<std::u16string_view, 2> zoomControls{u"zoom in", u"zoom out"};

} // namespace

bool isNonParticipantLabel(QStringView text)
{
    const QString label = text.trimmed().toString().toLower();
    const auto any = [&label](const auto& list, auto test) {
        return std::any_of(list.begin(), list.end(), [&](std::u16string_view entry) { return test(QStringView(entry)); });
    };
    return any(noticeBeginnings, [&](QStringView entry) { return label.startsWith(entry); })
           || any(presentationEndings, [&](QStringView entry) { return label.endsWith(entry); })
           || any(zoomControls, [&](QStringView entry) { return label == entry; });
}
