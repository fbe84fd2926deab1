#pragma once
// The settings window's Info page: the app's icon, name and version; the author, the contact address
// and "Show Setup Again"; then three lists that open and close: the changelog (open while the
// dashboard state's `changelogExpanded` holds, which the page clears when it is left), the third-party
// software with "Show Licenses and Notices…", and the models. The page changes no setting. Its links
// open only http, https and mailto addresses. Main thread.

#include "nalto/ui/kit/changelog_section.h"
#include "nalto/ui/kit/sheet_layout.h"
#include "nalto/ui/settings/changelog_row.h"
#include "nalto/ui/settings/third_party_component.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QTextEdit;
class QPropertyAnimation;
class QPushButton;
class QToolButton;
class SetupState;

namespace nalto::ui {
class DashboardState;
}

namespace nalto::ui {

// A list that opens and closes: a flat full-width button (arrow and title; a click anywhere on the row
// toggles it) over its content, whose height animates. The content is made when the list first opens.
class ClickableDisclosure : public QWidget {
    Q_OBJECT
public:
    ClickableDisclosure(const QString& title, std::function<QWidget*()> makeContent, std::chrono::milliseconds duration,
                        QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    // Emits expandedChanged only for a change.
    void setExpanded(bool expanded);
    QToolButton* titleButton() const { return m_button; }
    // None until the list first opens.
    QWidget* content() const { return m_content; }

signals:
    void expandedChanged(bool expanded);

private:
    std::function<QWidget*()> m_makeContent;
    QToolButton* m_button = nullptr;
    QWidget* m_container = nullptr;
    QWidget* m_content = nullptr;
    QPropertyAnimation* m_animation = nullptr;
    std::chrono::milliseconds m_duration;
    bool m_expanded = false;
};

// One acknowledged component: its name over its holder, and its licence as a link to its page.
class ThirdPartyRow : public QWidget {
    Q_OBJECT
public:
    ThirdPartyRow(const ThirdPartyComponent& component, std::function<void(const QUrl&)> open,
                  QWidget* parent = nullptr);
    const ThirdPartyComponent& component() const { return m_component; }
    QLabel* licenseLink() const { return m_link; }

private:
    ThirdPartyComponent m_component;
    QLabel* m_link = nullptr;
};

// "Licenses and Notices" (640 × 560): the notices, one block per paragraph, 10 px apart, in the
// fixed-pitch caption font, selectable and read-only.
class ThirdPartyNoticesSheet : public ui::SheetLayout {
    Q_OBJECT
public:
    static constexpr QSize sheetSize{640, 560};
    ThirdPartyNoticesSheet(const QStringList& paragraphs, QWidget* parent);
    QTextEdit* textView() const { return m_text; }
    const QStringList& paragraphs() const { return m_paragraphs; }

private:
    QStringList m_paragraphs;
    QTextEdit* m_text = nullptr;
};

struct InfoPageEnvironment {
    ui::DashboardState& dashboard;
    // The setup's step; none leaves "Show Setup Again" without effect.
    SetupState* setup = nullptr;
    // Whether this computer is signed in; none counts as signed out.
    std::function<bool()> isSignedIn = {};
    // Opens (or raises) the setup window; the shell's router.
    std::function<void()> openSetupWindow = {};
    // The build's version label (none hides the version line) and whether it is a development build.
    std::optional<QString> versionLabel = {};
    bool isDevBuild = false;
    QString author = {};
    QString contact = {};
    // The changelog in file order.
    std::vector<ui::ChangelogSection> changelog = {};
    // Where the notices are read from when the sheet opens.
    QString noticesPath = ThirdPartyComponent::noticesPath;
    // Opens a link; none: the desktop's opener.
    std::function<void(const QUrl&)> openUrl = {};
    // How long a list takes to open or close; zero: at once.
    std::chrono::milliseconds animation{200};
};

class SettingsInfoPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsInfoPage(InfoPageEnvironment environment, QWidget* parent = nullptr);

    // "Version <label>"; none without a label.
    static std::optional<QString> versionLine(const std::optional<QString>& versionLabel);
    // Opens http, https and mailto addresses through `open`; anything else does nothing.
    static void openLink(const QUrl& url, const std::function<void(const QUrl&)>& open);

    QLabel* versionLabel() const { return m_version; }
    QLabel* authorLabel() const { return m_author; }
    QLabel* contactLink() const { return m_contact; }
    QPushButton* showSetupButton() const { return m_showSetup; }
    ClickableDisclosure* changelogList() const { return m_changelog; }
    ClickableDisclosure* softwareList() const { return m_software; }
    ClickableDisclosure* modelsList() const { return m_models; }
    // These exist once their list has opened.
    QPushButton* noticesButton() const { return m_noticesButton; }
    ChangelogView* changelogView() const { return m_changelogView; }
    const std::vector<ThirdPartyRow*>& thirdPartyRows() const { return m_rows; }
    // The open notices sheet; none while closed.
    ThirdPartyNoticesSheet* noticesSheet() const { return m_notices; }

    // Moves the setup to its first unfinished step (for the sign-in state now) and opens its window.
    void showSetupAgain();
    void showNotices();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makeRows(const std::vector<ThirdPartyComponent>& components, bool withNotices);

    InfoPageEnvironment m_env;
    QLabel* m_version = nullptr;
    QLabel* m_author = nullptr;
    QLabel* m_contact = nullptr;
    QPushButton* m_showSetup = nullptr;
    ClickableDisclosure* m_changelog = nullptr;
    ClickableDisclosure* m_software = nullptr;
    ClickableDisclosure* m_models = nullptr;
    QPushButton* m_noticesButton = nullptr;
    ChangelogView* m_changelogView = nullptr;
    std::vector<ThirdPartyRow*> m_rows;
    QPointer<ThirdPartyNoticesSheet> m_notices;
};

} // namespace nalto::ui
