#pragma once
// A writer of summaries: one conversation with a language model, two or three turns long, from the
// system instructions and the first prompt to the replies. `LlamaSummarizer` runs a downloaded model;
// tests script their own.

#include "base/result.h"
#include "nalto/summaries/local_model.h"

#include <QString>

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// Why a conversation gave no replies. The message is the sentence stored as the meeting's summary error.
struct SummarizerError {
    enum class Kind {
        failed,          // the model could not be loaded or failed while it wrote
        tooLong,         // the meeting does not fit what the model can read at once
        cancelled,       // the caller asked the run to stop
        notASummary,     // the second reply holds no summary
    };
    Kind kind = Kind::failed;
    QString message;
};

class Summarizer {
public:
    // What the engine did in one turn.
    struct Turn {
        int tokens = 0;           // the reply's tokens
        int promptTokens = 0;     // the conversation's tokens before the reply
        int promptTokensRead = 0; // of those, the ones read in this turn (the rest were held from before)
        std::vector<std::string> sampler; // the sampler's stages with their settings, as the engine made them
        double readSeconds = 0;   // reading the prompt
        double writeSeconds = 0;  // writing the reply
    };
    struct Replies {
        QString first;
        QString second;
        std::optional<QString> title; // present exactly when a title prompt was given
        std::vector<Turn> turns;      // one per turn, in order
    };

    virtual ~Summarizer() = default;

    virtual QString modelName() const = 0; // the catalogue's display name, recorded with a stored summary
    virtual LocalModel::Family family() const = 0;

    // One conversation: the instructions, the first prompt, the second prompt that `followUp` builds
    // from the first reply, and the title prompt when there is one. Blocks; run it on a worker thread.
    // A failure in any turn, or a stop through `stop`, gives no replies at all.
    virtual brisko::Result<Replies, SummarizerError> run(const QString& instructions, const QString& prompt,
                                                          const std::function<QString(const QString& firstReply)>& followUp,
                                                          const std::optional<QString>& titlePrompt, std::stop_token stop) = 0;
};
