#pragma once
// A store for index tests: done meetings held as ready documents, read through counting readers.

#include "nalto/search/search_index.h"

#include <QMap>
#include <algorithm>

namespace testsupport {

class FakeIndexStore : public nalto::search::SearchIndexStore {
public:
    QMap<QUuid, nalto::search::SearchDocument> documents; // the done meetings
    QMap<QUuid, QDateTime> endedAt;
    bool failReads = false;
    int readersMade = 0;
    std::vector<QUuid> documentsRead; // in the order the index asked for them

    class FakeReader : public Reader {
    public:
        explicit FakeReader(FakeIndexStore& store) : m_store(store) {}
        std::optional<nalto::search::SearchDocument> document(const QUuid& id) override
        {
            m_store.documentsRead.push_back(id);
            if (m_store.failReads || !m_store.documents.contains(id))
                return std::nullopt;
            return m_store.documents.value(id);
        }
        std::optional<NamedLines> namedLines(const QUuid& id) override
        {
            if (m_store.failReads || !m_store.documents.contains(id))
                return std::nullopt;
            const auto& d = m_store.documents[id];
            return NamedLines{d.summary, d.screens};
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
            return brisko::fail(QStringLiteral("The store could not be read."));
        std::vector<StoredMeeting> list;
        for (const auto& d : documents)
            list.push_back({d.id, d.startedAt, endedAt.value(d.id, d.startedAt)});
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.startedAt > b.startedAt; });
        return list;
    }
};

} // namespace testsupport
