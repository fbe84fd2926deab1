#pragma once
// Choosing files to attach: the open question of the app's dialogs, listing the kinds a meeting
// takes, answered with one source per chosen file in the dialog's order (never a temporary copy).
// Main thread.

#include "nalto/attachments/session_attachments.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace nalto::ui {
class Dialogs;
struct OpenRequest;
}

namespace nalto::ui {

using AttachmentSources = std::vector<SessionAttachments::Offered>;

// The question: "Attach" as its button, the general size limit in its title line, and a filter of
// every extension a meeting takes.
ui::OpenRequest attachmentOpenRequest();

// One source per path, named by its last path component.
AttachmentSources attachmentSources(const QStringList& paths);

// Asks and answers once, with an empty list when the question was cancelled.
void chooseFiles(ui::Dialogs& dialogs, std::function<void(AttachmentSources)> answer);

} // namespace nalto::ui
