#include "nalto/ui/meeting/attachment_choice.h"

#include "nalto/attachments/attachment_kind.h"
#include "nalto/ui/kit/dialogs.h"

#include <QFileInfo>

namespace nalto::ui {

ui::OpenRequest attachmentOpenRequest()
{
    QStringList patterns;
    for (const auto& [extension, kind] : AttachmentKinds::extensionTable()) {
        (void)kind;
        patterns << QStringLiteral("*.") + extension;
        // The file dialog's filters are case-sensitive; cameras and scanners often write upper case.
        patterns << QStringLiteral("*.") + extension.toUpper();
    }
    ui::OpenRequest request;
    request.title = QStringLiteral("Images, videos, PDFs, text and office documents up to %1 each")
                        .arg(formatFileSize(attachmentByteLimit));
    request.acceptLabel = QStringLiteral("Attach");
    request.nameFilters = {QStringLiteral("Attachments (%1)").arg(patterns.join(u' '))};
    return request;
}

AttachmentSources attachmentSources(const QStringList& paths)
{
    AttachmentSources sources;
    sources.reserve(std::size_t(paths.size()));
    for (const QString& path : paths)
        sources.push_back({path, QFileInfo(path).fileName(), false});
    return sources;
}

void chooseFiles(ui::Dialogs& dialogs, std::function<void(AttachmentSources)> answer)
{
    dialogs.openFiles(attachmentOpenRequest(),
                      [answer = std::move(answer)](QStringList paths) { answer(attachmentSources(paths)); });
}

} // namespace nalto::ui
