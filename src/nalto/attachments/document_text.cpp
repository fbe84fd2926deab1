#include "nalto/attachments/document_text.h"

#include "platform/process/confined_process.h"

#include <QStandardPaths>

namespace DocumentText {

Extracted wordBinaryText(const QByteArray& doc)
{
    // Word 97 files are OLE compound files.
    if (!doc.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
        return {std::nullopt, Failure::Unreadable};
    const QString antiword = QStandardPaths::findExecutable(QStringLiteral("antiword"), {"/usr/bin", "/bin"});
    if (antiword.isEmpty())
        return {std::nullopt, Failure::Unreadable};
    platform::ConfinedRun run;
    run.program = antiword;
    run.arguments = {QStringLiteral("-w"), QStringLiteral("0"), QStringLiteral("-m"), QStringLiteral("UTF-8.txt"),
                     QStringLiteral("{input}")};
    run.input = doc;
    run.inputName = QStringLiteral("document.doc");
    const platform::ConfinedResult result = platform::runConfined(run);
    if (result.outcome != platform::ConfinedResult::Outcome::Finished || result.exitCode != 0)
        return {std::nullopt, Failure::Unreadable};
    QString text = QString::fromUtf8(result.output);
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return {text, std::nullopt};
}

} // namespace DocumentText
