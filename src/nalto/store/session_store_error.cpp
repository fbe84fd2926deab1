#include "nalto/store/session_store_error.h"

#include "base/log.h"
#include "base/uuid_text.h"

QString SessionStoreError::description() const
{
    return std::visit([](const auto& e) { return e.description(); }, cause);
}

void logIfFailed(const brisko::Status<SessionStoreError>& saved, const char* what, const QUuid& meeting)
{
    if (!saved.ok())
        qCCritical(Log::storage(), "Keeping the %s of session %s failed: %s", what, qUtf8Printable(brisko::uuidText(meeting)),
                   qUtf8Printable(saved.error().description()));
}
