#include "nalto/summaries/summary_runner.h"

#include "nalto/summaries/summary_text.h"

#include <memory>

brisko::Result<SummaryRun, SummarizerError> runSummary(Summarizer& summarizer, const SummaryRequest& request,
                                                       std::stop_token stop)
{
    auto checked = std::make_shared<SummaryRun::CheckedBox>();
    const QString instructions = SummaryPrompt::instructions(request.transcript.header);
    const QString prompt = SummaryPrompt::commitments(request.meetingTitle, request.transcript.text, request.language);
    const auto followUp = SummaryPrompt::followUp(request.transcript.text, checked, request.language, summarizer.family());
    std::optional<QString> titlePrompt;
    if (request.asksForTitle)
        titlePrompt = SummaryPrompt::title(request.language);

    auto replies = summarizer.run(instructions, prompt, followUp, titlePrompt, std::move(stop));
    if (!replies)
        return brisko::fail(replies.error());

    SummaryRun run;
    run.commitmentsReply = replies.value().first;
    run.commitments = std::move(checked->items);
    run.reply = replies.value().second;
    if (auto summary = SummaryText::summary(run.reply, run.commitments); !summary)
        return brisko::fail(SummarizerError{SummarizerError::Kind::notASummary, SummaryText::message(summary.error())});
    if (replies.value().title)
        run.title = SummaryText::title(*replies.value().title);
    return run;
}
