#include "nalto/ui/kit/card_parts.h"

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/session_store.h"
#include "nalto/summaries/summary_model.h"
#include "nalto/system/app_settings.h"
#include "nalto/system/permission_help.h"
#include "platform/defaults/user_defaults.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace nalto::ui {

namespace {

// Takes Ctrl+Return and Escape from the editor it watches.
class EditorKeys : public QObject {
public:
    EditorKeys(QPlainTextEdit* editor, std::function<void()> save, std::function<void()> cancel)
        : QObject(editor), m_editor(editor), m_save(std::move(save)), m_cancel(std::move(cancel))
    {
        editor->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_editor && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool escape = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
            const bool submit = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                                (key->modifiers() & Qt::ControlModifier);
            if (escape || submit) {
                // Taken here before the window's own shortcuts (Escape goes to Today there).
                event->accept();
                if (event->type() == QEvent::KeyPress) {
                    if (escape)
                        m_cancel();
                    else
                        m_save();
                }
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPlainTextEdit* m_editor;
    std::function<void()> m_save;
    std::function<void()> m_cancel;
};

} // namespace

QFont cardCalloutFont(const QFont& base)
{
    return ui::smallerFont(base, 1);
}

QFont cardCaptionFont(const QFont& base)
{
    return ui::smallerFont(base, 2);
}

QLabel* cardTextLabel(const QString& text, const QFont& font, ui::Ink ink, QWidget* parent)
{
    QLabel* label = ui::plainLabel(text, font, parent);
    label->setWordWrap(true);
    if (ink != ui::Ink::primary)
        ui::setInk(label, ink);
    return label;
}

QProgressBar* cardSpinner(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(32, 8);
    bar->setAccessibleName(QStringLiteral("In progress"));
    return bar;
}

QPushButton* cardButton(const QString& title, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setFont(ui::smallerFont(button->font(), 1));
    button->setAccessibleName(title);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

QToolButton* cardIconButton(const QString& symbol, const QString& help, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    const int size = QFontMetrics(button->font()).height();
    button->setIcon(QIcon(ui::symbolPixmap(symbol, ui::inkColor(button->palette(), ui::Ink::secondary),
                                                  size, button->devicePixelRatioF())));
    button->setIconSize(QSize(size, size));
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

QPushButton* turnOnSummariesButton(ui::DashboardState& dashboard, const QString& name)
{
    auto* button = cardButton(QStringLiteral("Turn On in Settings"), name, nullptr);
    QObject::connect(button, &QPushButton::clicked, &dashboard,
                     [&dashboard] { dashboard.openSettings(ui::SettingsPage::summaries); });
    return button;
}

QPlainTextEdit* cardEditor(const QString& name, const QString& accessibleName, const QFont& font, int minimumHeight,
                           QWidget* parent, std::function<void()> save, std::function<void()> cancel)
{
    auto* editor = new QPlainTextEdit(parent);
    editor->setObjectName(name);
    editor->setAccessibleName(accessibleName);
    editor->setFont(font);
    editor->setMinimumHeight(minimumHeight);
    editor->setFrameShape(QFrame::NoFrame);
    editor->document()->setDocumentMargin(6);
    new EditorKeys(editor, std::move(save), std::move(cancel));
    return editor;
}

QHBoxLayout* cardEditorButtons(const QString& saveName, const QString& cancelName, QWidget* parent,
                               std::function<void()> save, std::function<void()> cancel)
{
    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    auto* saveButton = cardButton(QStringLiteral("Save"), saveName, parent);
    auto* cancelButton = cardButton(QStringLiteral("Cancel"), cancelName, parent);
    saveButton->setToolTip(QStringLiteral("Ctrl+Return"));
    cancelButton->setToolTip(QStringLiteral("Escape"));
    QObject::connect(saveButton, &QPushButton::clicked, parent, std::move(save));
    QObject::connect(cancelButton, &QPushButton::clicked, parent, std::move(cancel));
    controls->addWidget(saveButton);
    controls->addWidget(cancelButton);
    controls->addStretch(1);
    return controls;
}

EditableContent editableContent(const QString& editorAreaName)
{
    EditableContent parts;
    parts.content = new QWidget;
    auto* contentLayout = new QVBoxLayout(parts.content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    parts.body = new QWidget(parts.content);
    parts.bodyLayout = new QVBoxLayout(parts.body);
    parts.bodyLayout->setContentsMargins(0, 0, 0, 0);
    parts.bodyLayout->setSpacing(10);
    contentLayout->addWidget(parts.body);
    parts.editorArea = new QWidget(parts.content);
    parts.editorArea->setObjectName(editorAreaName);
    parts.editorColumn = new QVBoxLayout(parts.editorArea);
    parts.editorColumn->setContentsMargins(0, 0, 0, 0);
    parts.editorColumn->setSpacing(6);
    contentLayout->addWidget(parts.editorArea);
    parts.editorArea->hide();
    return parts;
}

void redrawOnCardInputs(QObject* card, SessionStore& store, ui::DashboardState& dashboard,
                        platform::UserDefaults& defaults, const SummaryModel* model,
                        const std::function<void()>& redraw)
{
    QObject::connect(&store, &SessionStore::changesChanged, card, redraw);
    QObject::connect(&dashboard.list(), &ui::MeetingListState::settledSearchQueryChanged, card, redraw);
    QObject::connect(&defaults, &platform::UserDefaults::changed, card, [redraw](const QString& key) {
        if (key == AppSettings::Key::userName)
            redraw();
    });
    if (model) {
        QObject::connect(model, &SummaryModel::stateChanged, card, redraw);
        QObject::connect(model, &SummaryModel::installedChanged, card, redraw);
        QObject::connect(model, &SummaryModel::selectedChanged, card, redraw);
        QObject::connect(model, &SummaryModel::fallbackChanged, card, redraw);
    }
}

void redrawOnPassInputs(QObject* card, SessionOrchestrator& orchestrator, MeetingRecorder& recording,
                        const std::function<void()>& redraw)
{
    QObject::connect(&orchestrator, &SessionOrchestrator::changed, card, [redraw](SessionOrchestrator::Field field) {
        using Field = SessionOrchestrator::Field;
        if (field == Field::summariesEnabled || field == Field::summariesOnBattery || field == Field::revision)
            redraw();
    });
    QObject::connect(&recording, &MeetingRecorder::changed, card, [redraw](MeetingRecorder::Field field) {
        if (field == MeetingRecorder::Field::phase)
            redraw();
    });
}

QWidget* permissionActions(PermissionHelp permission, std::function<void()> open)
{
    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const PermissionWhyLink why{permission};
    auto* link = new ui::LinkButton(why.label(), actions);
    link->setToolTip(why.toolTip());
    QObject::connect(link, &QPushButton::clicked, link, [url = why.url()] { openURLString(url.toString()); });
    row->addWidget(link);
    auto* button = new QPushButton(QStringLiteral("Open Settings"), actions);
    QObject::connect(button, &QPushButton::clicked, button, std::move(open));
    row->addWidget(button);
    return actions;
}

void showLaidOutNow(QLayout* layout)
{
    // A new widget lays itself out when it is shown, at its first size, far narrower than the card:
    // its wrapping labels would be laid out for that width first, and again for the card's.
    const QWidget* parent = layout->parentWidget();
    const int width = parent ? layout->contentsRect().width() : 0;
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* w = layout->itemAt(i)->widget()) {
            if (width > 0 && w->isHidden() && w->width() != width)
                w->resize(width, w->height());
            w->show();
        }
}

} // namespace nalto::ui
