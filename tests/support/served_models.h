#pragma once
// Published model rows as the tests serve them: the rows' own names and addresses, with the size and
// SHA-256 of the small files a test serves in place of the real models.

#include "download_bytes.h"
#include "nalto/files/model_store.h"
#include "nalto/files/published_models.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace testsupport {

// The row with its first file's size and hash those of `body`.
inline ModelRow servedRow(ModelRow row, const QByteArray& body)
{
    row.files.front().size = body.size();
    row.files.front().sha256 = sha256Hex(body);
    return row;
}

// The published table in use while this lives, with the model file of each row a test serves taking
// the size and hash of the bytes served for it.
class ServedModels {
public:
    ServedModels() : m_table(PublishedModels::all()), m_replacement(&m_table) {}

    // The model file of the row `id` (one the table holds) is `body` from now on.
    void use(const QString& id, const QByteArray& body)
    {
        for (PublishedModels::Model& model : m_table) {
            if (model.id == id) {
                model.model.size = body.size();
                model.model.sha256 = sha256Hex(body);
            }
        }
    }

private:
    QList<PublishedModels::Model> m_table;
    PublishedModels::Replacement m_replacement;
};

} // namespace testsupport
