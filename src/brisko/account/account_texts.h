#pragma once
// The sentences the user reads about the account: the move prompt, the notice after linking a second
// provider, and one line for every failure of an account operation. Plain English assembled from fixed
// pieces and the values given; the only word of the app's own is its name, which the caller supplies.

#include "brisko/account/account_results.h"

#include <QString>

#include <optional>
#include <utility>

namespace brisko {

struct AccountTexts {
    QString appName;

    // The prompt's title and its message.
    std::pair<QString, QString> moveTexts(const MovePrompt& prompt) const;
    // None for a cancelled link: the notice is cleared, not set to an empty text.
    std::optional<QString> linkMessage(LinkResult result, AccountProvider provider) const;
    QString message(const AccountFailure& failure) const;
    QString apiMessage(const AccountAPI::Failure& failure) const;
};

} // namespace brisko
