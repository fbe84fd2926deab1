#include "nalto/ui/settings/third_party_component.h"

#include <QFile>

#include "third_party_tables.inc"

namespace nalto::ui {
namespace {

struct Row {
    const char* name;
    const char* holder;
    const char* license;
    const char* url;
    std::vector<const char*> packages;
};

std::vector<ThirdPartyComponent> components(const std::vector<Row>& rows)
{
    std::vector<ThirdPartyComponent> made;
    for (const Row& row : rows) {
        QStringList packages;
        for (const char* package : row.packages)
            packages << QString::fromUtf8(package);
        made.push_back({QString::fromUtf8(row.name), QString::fromUtf8(row.holder), QString::fromUtf8(row.license),
                        QString::fromUtf8(row.url), packages});
    }
    return made;
}

} // namespace

const QString ThirdPartyComponent::noticesPath = QStringLiteral(":/nalto/THIRD_PARTY_NOTICES.md");

const std::vector<ThirdPartyComponent>& ThirdPartyComponent::software()
{
    static const std::vector<ThirdPartyComponent> table = components({NALTO_THIRD_PARTY_software});
    return table;
}

const std::vector<ThirdPartyComponent>& ThirdPartyComponent::models()
{
    static const std::vector<ThirdPartyComponent> table = components({NALTO_THIRD_PARTY_models});
    return table;
}

std::optional<QString> ThirdPartyComponent::noticesText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

QStringList ThirdPartyComponent::paragraphs(const std::optional<QString>& text)
{
    return text.value_or(QString()).split(QStringLiteral("\n\n"));
}

} // namespace nalto::ui
