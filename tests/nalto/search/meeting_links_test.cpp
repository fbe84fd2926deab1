#include "nalto/search/meeting_links.h"

#include <gtest/gtest.h>


TEST(MeetingLinks, ReadsOnlyWellFormedLinks)
{
    const QUuid id("{6f9619ff-8b86-d011-b42d-00c04fc964ff}");
    EXPECT_EQ(meetingLink(id), "nalto://meeting/6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const struct {
        const char* link;
        bool names;
    } cases[] = {
        {"nalto://meeting/6F9619FF-8B86-D011-B42D-00C04FC964FF", true},
        {"nalto://meeting/6f9619ff-8b86-d011-b42d-00c04fc964ff", true},
        {"NALTO://MEETING/6F9619FF-8B86-D011-B42D-00C04FC964FF", true},
        {"nalto://meeting/6F9619FF-8B86-D011-B42D-00C04FC964FF/", true},
        {"nalto://meeting//6F9619FF-8B86-D011-B42D-00C04FC964FF", true},
        {"nalto://meeting/6F9619FF-8B86-D011-B42D-00C04FC964FF/x", false},
        {"nalto://meeting/", false},
        {"nalto://meeting", false},
        {"nalto://meetings/6F9619FF-8B86-D011-B42D-00C04FC964FF", false},
        {"https://meeting/6F9619FF-8B86-D011-B42D-00C04FC964FF", false},
        {"nalto:meeting/6F9619FF-8B86-D011-B42D-00C04FC964FF", false},
        {"nalto://meeting/6F9619FF-8B86-D011-B42D-00C04FC964FG", false},
        {"nalto://meeting/%36F9619FF-8B86-D011-B42D-00C04FC964FF", false},
        {"nalto://meeting/6F9619FF-8B86-D011-B42D%2D00C04FC964FF", false},
        {"nalto://meeting/{6F9619FF-8B86-D011-B42D-00C04FC964FF}", false},
        {"6F9619FF-8B86-D011-B42D-00C04FC964FF", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(meetingID(QString::fromUtf8(c.link)), c.names ? std::optional<QUuid>(id) : std::nullopt) << c.link;
}
