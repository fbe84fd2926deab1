#pragma once
// What the Info page acknowledges: the third-party software the app links or builds in and the models
// it downloads, as the build's manifest (cmake/ThirdParty.cmake) lists them, and the full licence and
// notice texts that the build gathers into the resource "THIRD_PARTY_NOTICES.md". Qt Core only.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace nalto::ui {

struct ThirdPartyComponent {
    QString name;
    QString holder;  // the rights holder or publisher
    QString license; // its SPDX identifier, the row's link title
    QString url;     // the licence or model page
    // The Debian packages the app links it from; empty for a built-in source or a model.
    QStringList packages;

    // The tables, in the manifest's order; made once.
    static const std::vector<ThirdPartyComponent>& software();
    static const std::vector<ThirdPartyComponent>& models();

    // Where the app keeps the notices.
    static const QString noticesPath;
    // The notices text, read each time; none when the resource is missing or cannot be read.
    static std::optional<QString> noticesText(const QString& path = noticesPath);
    // The text cut at every "\n\n", each piece kept as it is (empty ones too); no text is one empty
    // paragraph.
    static QStringList paragraphs(const std::optional<QString>& text);
};

} // namespace nalto::ui
