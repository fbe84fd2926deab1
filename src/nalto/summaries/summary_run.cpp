#include "nalto/summaries/summary_run.h"

QString message(SummaryError error)
{
    switch (error) {
    case SummaryError::modelMissing:
        break;
    }
    return QString::fromUtf8("The summary model isn't downloaded. Turn them on in Settings \xE2\x86\x92 Summaries.");
}
