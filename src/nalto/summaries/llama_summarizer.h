#pragma once
// The summarizer over the language-model engine: each run loads the GGUF file afresh, holds one
// conversation in one context and frees both when it returns, so no model stays in memory between
// runs. Every turn renders the whole conversation through the model's own chat template (with
// "enable_thinking" false) and the engine reads only what differs from what it already holds.
//
// Per turn: temperature 0.3, top-p 0.9, top-k and min-p off, no presence or frequency penalty, not
// seeded unless asked; a repetition penalty of 1.1 over the last 20 tokens on the first turn only; at
// most 1000, 1500 and 40 tokens. The context holds the first prompt and the three reply budgets,
// capped at what the model was trained to read; a meeting longer than that fails the run.

#include "nalto/summaries/summarizer.h"

#include <cstdint>
#include <string_view>

struct LlamaSummarizerOptions {
    int threads = 0; // 0: LlamaSummarizer::defaultThreads()
    int batchSize = 512;
    std::optional<std::uint32_t> seed; // none: a new random seed every turn
    // Each piece of a reply as it is written, on the running thread, with the turn's index.
    std::function<void(int turn, std::string_view piece)> onPiece;
};

class LlamaSummarizer : public Summarizer {
public:
    using Options = LlamaSummarizerOptions;

    // The reply budgets of the three turns.
    static constexpr int firstTurnTokens = 1000;
    static constexpr int secondTurnTokens = 1500;
    static constexpr int titleTurnTokens = 40;

    LlamaSummarizer(QString modelPath, QString modelName, LocalModel::Family family, Options options = {});

    QString modelName() const override { return m_modelName; }
    LocalModel::Family family() const override { return m_family; }
    const QString& modelPath() const { return m_modelPath; }

    brisko::Result<Replies, SummarizerError> run(const QString& instructions, const QString& prompt,
                                                  const std::function<QString(const QString& firstReply)>& followUp,
                                                  const std::optional<QString>& titlePrompt, std::stop_token stop) override;

    // The processor's cores, at most 8.
    static int defaultThreads();

private:
    QString m_modelPath;
    QString m_modelName;
    LocalModel::Family m_family;
    Options m_options;
};
