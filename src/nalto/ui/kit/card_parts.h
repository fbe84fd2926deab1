#pragma once
// The parts the meeting page's cards are built from: their two smaller fonts, the wrapping plain-text
// label, the small busy mark, the small and icon buttons of their rows and headers, the button to the
// Summaries settings, the editor a card opens in place of its body with its Save and Cancel row, the
// controls under a missing permission's notice, and the inputs every card draws again on. Main thread.

#include "nalto/ui/kit/view_style.h"

#include <QFont>
#include <QString>

#include <functional>

class QHBoxLayout;
class QLabel;
class QLayout;
class QObject;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;
class MeetingRecorder;
class SessionOrchestrator;
class SessionStore;
enum class PermissionHelp;

namespace nalto::ui {
class DashboardState;
}
class SummaryModel;
namespace platform {
class UserDefaults;
}

namespace nalto::ui {

// The card's body text, one step smaller than `base`; its captions and footers, two steps.
QFont cardCalloutFont(const QFont& base);
QFont cardCaptionFont(const QFont& base);

// A wrapping plain-text label in `font` and `ink`.
QLabel* cardTextLabel(const QString& text, const QFont& font, ui::Ink ink, QWidget* parent = nullptr);

// A small busy mark, named "In progress" for screen readers.
QProgressBar* cardSpinner(QWidget* parent);

// A push button in the callout font, only as wide as its title.
QPushButton* cardButton(const QString& title, const QString& name, QWidget* parent);

// A flat button with a symbol in the secondary ink, for a card's header; `help` is its tooltip.
QToolButton* cardIconButton(const QString& symbol, const QString& help, const QString& name, QWidget* parent);

// "Turn On in Settings": opens the Summaries settings page.
QPushButton* turnOnSummariesButton(ui::DashboardState& dashboard, const QString& name);

// A card's frameless text editor. Ctrl+Return calls `save` and Escape `cancel`, both taken before the
// window's own shortcuts (Escape goes to Today there).
QPlainTextEdit* cardEditor(const QString& name, const QString& accessibleName, const QFont& font, int minimumHeight,
                           QWidget* parent, std::function<void()> save, std::function<void()> cancel);

// The editor's Save and Cancel buttons, left-aligned, with their keys as tooltips; the row ends in a
// stretch the caller may put a hint after.
QHBoxLayout* cardEditorButtons(const QString& saveName, const QString& cancelName, QWidget* parent,
                               std::function<void()> save, std::function<void()> cancel);

// The content of a card the user can edit: the body it draws again on each change, above the editor's
// area, which is kept for the card's life so the editor's text and cursor survive every redraw and
// shows only while editing (hidden at first).
struct EditableContent {
    QWidget* content = nullptr;
    QWidget* body = nullptr;
    QVBoxLayout* bodyLayout = nullptr;
    QWidget* editorArea = nullptr;
    QVBoxLayout* editorColumn = nullptr;
};
EditableContent editableContent(const QString& editorAreaName);

// Calls `redraw` (with `card` as the connections' context) when what both pass cards read of the
// coordinator changes: the summaries switches, stored meetings (`revision`) and the recording's phase.
// Each card adds the work fields of its own pass.
void redrawOnPassInputs(QObject* card, SessionOrchestrator& orchestrator, MeetingRecorder& recording,
                        const std::function<void()>& redraw);

// Calls `redraw` (with `card` as the connections' context) when what every card reads changes: the
// store's changes, the settled search, the user's name, and the model's state if there is one.
void redrawOnCardInputs(QObject* card, SessionStore& store, ui::DashboardState& dashboard,
                        platform::UserDefaults& defaults, const SummaryModel* model,
                        const std::function<void()>& redraw);

// The controls under a card's notice of a missing permission: the link to why it is needed, then
// "Open Settings", which calls `open`.
QWidget* permissionActions(PermissionHelp permission, std::function<void()> open);

// Shows the layout's widgets now, not on the layout's next turn of the event loop, so what a card
// shows is what it read. Each show inside a visible parent lays out every layout above it: a caller
// with many widgets hides the parent first and shows it after.
void showLaidOutNow(QLayout* layout);

} // namespace nalto::ui
