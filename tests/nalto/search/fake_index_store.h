#pragma once
// A store for index tests: done meetings held as ready documents, read through counting readers.
// Like the real store, a read that fails answers an error, never "no such meeting".

#include "nalto/search/search_index.h"

#include <QMap>
#include <algorithm>

namespace testsupport {

class FakeIndexStore : public SearchIndexStore {
public:
    QMap<QUuid, SearchDocument> documents; // the done meetings
    QMap<QUuid, QDateTime> endedAt;
    bool failReads = false;  // every read fails, the list of meetings too
    QSet<QUuid> unreadable;  // the reads of these meetings fail; the list still names them
    int readersMade = 0;
    std::vector<QUuid> documentsRead; // in the order the index asked for them

    static QString failure() { return QStringLiteral("The meeting store could not be read."); }

    class FakeReader : public Reader {
    public:
        explicit FakeReader(FakeIndexStore& store) : m_store(store) {}
        Read<SearchDocument> document(const QUuid& id) override
        {
            m_store.documentsRead.push_back(id);
            if (m_store.fails(id))
                return brisko::fail(failure());
            if (!m_store.documents.contains(id))
                return std::optional<SearchDocument>();
            return std::optional(m_store.documents.value(id));
        }
        Read<NamedLines> namedLines(const QUuid& id) override
        {
            if (m_store.fails(id))
                return brisko::fail(failure());
            if (!m_store.documents.contains(id))
                return std::optional<NamedLines>();
            const auto& d = m_store.documents[id];
            return std::optional(NamedLines{d.summary, d.screens});
        }

    private:
        FakeIndexStore& m_store;
    };

    std::unique_ptr<Reader> reader() override
    {
        ++readersMade;
        return std::make_unique<FakeReader>(*this);
    }

    brisko::Result<std::vector<StoredMeeting>, QString> storedMeetings() override
    {
        if (failReads)
            return brisko::fail(failure());
        std::vector<StoredMeeting> list;
        for (const auto& d : documents)
            list.push_back({d.id, d.startedAt, endedAt.value(d.id, d.startedAt)});
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.startedAt > b.startedAt; });
        return list;
    }

private:
    bool fails(const QUuid& id) const { return failReads || unreadable.contains(id); }
};

} // namespace testsupport
