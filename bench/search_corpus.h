#pragma once
// The generated meeting corpus of the search benchmarks: 5,000 words of 3 to 10 letters (Polish
// letters among them), meetings of 200 turns of 10 words chosen Zipf-like, and 100 queries of 3 to 8
// letters cut from the words. Deterministic, so runs compare.
#include "nalto/search/search_document.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <random>
#include <vector>

struct Corpus {
    int meetings = 0;
    QStringList vocabulary;
    QStringList queries;

    explicit Corpus(int count) : meetings(count)
    {
        std::mt19937 random(20250304);
        const QString letters = QStringLiteral("abcdefghijklmnoprstuwyzłóąęśćżź");
        for (int i = 0; i < 5000; ++i) {
            QString word;
            const int length = 3 + int(random() % 8);
            for (int k = 0; k < length; ++k)
                word += letters[int(random() % (k % 4 == 3 ? letters.size() : 23))];
            vocabulary << word;
        }
        for (int i = 0; i < 100; ++i) {
            const QString& word = vocabulary[int(random() % 4000)];
            const int length = std::min<int>(word.size(), 3 + int(random() % 6));
            queries << word.left(length);
        }
    }

    SearchDocument meeting(int n) const
    {
        std::mt19937 random(std::uint32_t(n) * 7919u + 17u);
        // Zipf-like word choice: frequent words are frequent, most are rare.
        std::discrete_distribution<int> pick = [] {
            std::vector<double> weights(5000);
            for (int i = 0; i < 5000; ++i)
                weights[std::size_t(i)] = 1.0 / (i + 1);
            return std::discrete_distribution<int>(weights.begin(), weights.end());
        }();
        SearchDocument d;
        d.id = QUuid::createUuidV5(QUuid(), QString::number(n));
        d.startedAt = QDateTime::fromSecsSinceEpoch(1700000000 + std::int64_t(n) * 3600, Qt::UTC);
        for (int t = 0; t < 200; ++t) {
            QStringList words;
            for (int w = 0; w < 10; ++w)
                words << vocabulary[pick(random)];
            d.turns.push_back({t % 2 ? QStringLiteral("Ana") : QStringLiteral("Speaker 2"),
                               t % 2 ? AudioTrack::Mic : AudioTrack::Remote, t * 6.0, words.join(u' ')});
        }
        d.summary = {QStringLiteral("Overview of meeting %1").arg(n), QStringLiteral("@ME will send the deck")};
        return d;
    }
};
