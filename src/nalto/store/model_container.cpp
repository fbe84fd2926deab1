#include "nalto/store/model_container.h"

#include "nalto/files/data_directory.h"
#include "base/log.h"
#include "nalto/store/meeting_schema.h"

brisko::Result<ModelContainer, objectstore::StoreError> makeModelContainer(const QString& path,
                                                                         const std::function<void()>& quarantine,
                                                                         objectstore::ContainerOptions options)
{
    auto opened = objectstore::Container::open(path, makeMeetingSchema(), options);
    if (opened.ok())
        return ModelContainer{std::move(*opened), false};
    const objectstore::StoreError& error = opened.error();
    if (error.kind != objectstore::StoreError::Kind::corrupt) {
        qCCritical(Log::storage(), "Meeting store could not be opened, leaving it in place: %s",
                   qUtf8Printable(error.description()));
        return brisko::fail(error);
    }
    qCCritical(Log::storage(), "ModelContainer init failed, quarantining store: %s",
               qUtf8Printable(error.description()));
    quarantine();
    auto reopened = objectstore::Container::open(path, makeMeetingSchema(), options);
    if (!reopened.ok())
        return brisko::fail(reopened.error());
    return ModelContainer{std::move(*reopened), true};
}

brisko::Result<ModelContainer, objectstore::StoreError> makeModelContainer()
{
    return makeModelContainer(DataDirectory::storeURL(), [] { DataDirectory::quarantineStore(); });
}
