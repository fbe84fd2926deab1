#pragma once
// The per-screen step of an On-screen run: the prompt that asks the language model which facts one
// screen shows, the talk around the screen's time, and the checks that keep only facts the screen
// really shows and that say something new. The model is an interface, so a run can hand it the
// loaded engine and tests a scripted one. Pure functions apart from the model's reply; safe on any
// thread.

#include "base/result.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/summaries/local_model.h"
#include "platform/llm/llm_engine.h"

#include <QString>
#include <QStringList>
#include <QStringView>

namespace OnScreenRun {

using Family = LocalModel::Family;

// How the model writes one reply.
struct Generation {
    int maxTokens = 0;
    double temperature = 0;      // 0: the likeliest token every time
    double topP = 1;             // 1: off
    double repetitionPenalty = 1; // 1: off
    int repetitionWindow = 0;    // the last tokens the penalty looks at

    bool operator==(const Generation&) const = default;
};

// One chat of one turn: the system instructions, the user's prompt, the generation values and the
// chat template's "enable_thinking" switch.
struct ChatRequest {
    QString instructions;
    QString prompt;
    Generation generation;
    bool enableThinking = false;

    bool operator==(const ChatRequest&) const = default;
};

// A loaded language model. Every call is a new chat that starts from nothing but the request.
class ChatModel {
public:
    virtual ~ChatModel() = default;
    virtual brisko::Result<QString, platform::llm::Error> reply(const ChatRequest& request) = 0;
};

// Facts per screen, and the seconds of talk on either side of a screen's time that the checks read.
constexpr int maxFactsPerScreen = 4;
constexpr double talkWindow = 120;

// The fixed system instructions of the fact chat.
QString factInstructions();
// At most 450 tokens, greedy, repetition penalty 1.1 over the last 20 tokens.
Generation factGeneration();

// The user prompt for one screen shown `at` seconds into the recording, with the facts noted from
// earlier screens.
QString factPrompt(QStringView screen, TranscriptionLocale language, const QStringList& noted, Family family, double at);
// What follows the answer language's name: for a `gemma` model and a language other than English,
// the rule to write every sentence in it; otherwise nothing.
QString languageRule(TranscriptionLocale language, Family family);
// The transcript's "[time] …" lines whose time lies at most `within` seconds from `at`.
QString transcriptNear(QStringView transcript, double at, double within);
// The reply's candidate facts that survive the checks against the screen, the nearby talk and the
// noted facts, in reply order.
QStringList keptFacts(QStringView reply, QStringView screen, QStringView transcript, double at, const QStringList& noted);

// What one screen's step is given.
struct Screen {
    QString text;      // the screen's kept text
    double at = 0;     // seconds into the recording
    QStringList noted; // facts kept from earlier screens of the run, in order
    QString transcript; // the meeting's turns, one "[time] …" line each
    TranscriptionLocale language = TranscriptionLocale::automatic;
    Family family = Family::qwen;
};

// Asks the model in a new chat which facts the screen shows and keeps those that pass the checks.
// The model's failure comes back as it is.
brisko::Result<QStringList, platform::llm::Error> screenFacts(ChatModel& model, const Screen& screen);

} // namespace OnScreenRun
