#pragma once
// A meeting store in a fresh folder of the test's private root, with helpers to build meetings.

#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_revision.h"
#include "nalto/store/transcript_segment.h"
#include "platform/objectstore/container.h"
#include "test_env.h"

#include <QDateTime>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = testsupport::freshDir() + QStringLiteral("/default.store");
        container = open();
    }

    std::unique_ptr<objectstore::Container> open(objectstore::ContainerOptions options = {}) const
    {
        auto opened = objectstore::Container::open(path, makeMeetingSchema(), options);
        EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : qPrintable(opened.error().description()));
        return opened.ok() ? std::move(*opened) : nullptr;
    }

    objectstore::Context& context() { return container->mainContext(); }

    static QDateTime at(qint64 seconds)
    {
        return QDateTime::fromSecsSinceEpoch(1'750'000'000 + seconds, Qt::UTC);
    }

    std::shared_ptr<MeetingSession> newMeeting(const QString& title = QStringLiteral("Meeting"), qint64 start = 0)
    {
        auto meeting = std::make_shared<MeetingSession>(QUuid::createUuid(), Platform::Zoom, at(start),
                                                        TranscriptionLocale::automatic, title);
        context().insert(meeting);
        return meeting;
    }

    static std::shared_ptr<TranscriptSegment> turn(const std::shared_ptr<MeetingSession>& meeting, double start,
                                                   const QString& text, AudioTrack track = AudioTrack::Remote)
    {
        auto segment = std::make_shared<TranscriptSegment>(start, start + 1, QStringLiteral("Speaker 1"), text, track,
                                                           std::nullopt, std::vector<GlossaryMatcher::Repair>{});
        segment->setSession(meeting);
        return segment;
    }

    void save()
    {
        auto status = context().save();
        ASSERT_TRUE(status.ok()) << qPrintable(status.error().description());
    }

    // Fetches every record of a type through a brand-new context (what the file holds).
    template <typename T>
    std::vector<std::shared_ptr<T>> stored(MeetingEntity entity, const objectstore::Container& from)
    {
        auto fresh = from.makeContext();
        EXPECT_TRUE(fresh.ok());
        objectstore::FetchRequest request;
        request.entity = entityIndex(entity);
        auto rows = (*fresh)->fetch<T>(request);
        EXPECT_TRUE(rows.ok());
        // The records outlive their context as plain values.
        return rows.ok() ? *rows : std::vector<std::shared_ptr<T>>{};
    }

    QString path;
    std::unique_ptr<objectstore::Container> container;
};
