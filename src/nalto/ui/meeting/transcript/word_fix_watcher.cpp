#include "nalto/ui/meeting/transcript/word_fix_watcher.h"

#include "nalto/search/search_highlight.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace nalto::ui {
namespace {

// A field the user types into: keys there are never a word fix's.
bool isEditableText(const QWidget* widget)
{
    if (qobject_cast<const QLineEdit*>(widget))
        return true;
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget))
        return !edit->isReadOnly();
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
        return !edit->isReadOnly();
    return false;
}

std::optional<WordFix::Range> cursorSelection(const QTextCursor& cursor)
{
    if (!cursor.hasSelection())
        return std::nullopt;
    return WordFix::Range{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void collectSelectedTexts(QWidget* widget, std::vector<SelectableText>& into)
{
    for (QObject* child : widget->children()) {
        auto* view = qobject_cast<QWidget*>(child);
        if (!view || view->isWindow() || !view->isVisible())
            continue;
        if (WordFixWatcher::isSelectableText(view)) {
            if (WordFixWatcher::selection(view))
                into.push_back(SelectableText{view});
            continue; // the text's own parts are not searched
        }
        collectSelectedTexts(view, into);
    }
}

} // namespace

WordFixWatcher::WordFixWatcher(QObject* parent) : QObject(parent) {}

WordFixWatcher::~WordFixWatcher()
{
    remove();
    if (m_menu)
        delete m_menu.data();
}

void WordFixWatcher::install()
{
    if (m_installed)
        return;
    QCoreApplication::instance()->installEventFilter(this);
    m_installed = true;
}

void WordFixWatcher::remove()
{
    if (!m_installed)
        return;
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    m_installed = false;
}

bool WordFixWatcher::isSelectableText(const QWidget* widget)
{
    if (!widget)
        return false;
    if (dynamic_cast<const SelectableSurface*>(widget))
        return true;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget))
        return edit->isReadOnly();
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
        return edit->isReadOnly();
    return false;
}

std::optional<WordFix::Range> WordFixWatcher::selection(const QWidget* widget)
{
    std::optional<WordFix::Range> range;
    if (const auto* surface = dynamic_cast<const SelectableSurface*>(widget))
        range = surface->selectionRange();
    else if (const auto* label = qobject_cast<const QLabel*>(widget); label && label->hasSelectedText())
        range = WordFix::Range{label->selectionStart(), label->selectedText().size()};
    else if (const auto* edit = qobject_cast<const QTextEdit*>(widget))
        range = cursorSelection(edit->textCursor());
    else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        range = cursorSelection(plain->textCursor());
    if (!range || range->location < 0 || range->length < 1)
        return std::nullopt;
    return range;
}

QString WordFixWatcher::text(const QWidget* widget)
{
    if (const auto* surface = dynamic_cast<const SelectableSurface*>(widget))
        return surface->selectionText();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget))
        return edit->toPlainText();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return plain->toPlainText();
    return {};
}

QWidget* WordFixWatcher::topWidget() const
{
    if (!m_window)
        return nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == m_window)
            return top;
    return nullptr;
}

std::optional<SelectableText> WordFixWatcher::focusedSelection() const
{
    if (!m_window || QGuiApplication::focusWindow() != m_window)
        return std::nullopt;
    QWidget* focused = QApplication::focusWidget();
    if (!focused || focused->window()->windowHandle() != m_window || !isSelectableText(focused) || !selection(focused))
        return std::nullopt;
    return SelectableText{focused};
}

std::vector<SelectableText> WordFixWatcher::selectedTexts() const
{
    std::vector<SelectableText> texts;
    if (!m_window || QGuiApplication::focusWindow() != m_window)
        return texts;
    if (QWidget* top = topWidget())
        collectSelectedTexts(top, texts);
    return texts;
}

std::optional<SelectableText> WordFixWatcher::soleSelection() const
{
    const std::vector<SelectableText> texts = selectedTexts();
    if (texts.size() != 1)
        return std::nullopt;
    QWidget* only = texts.front().view;
    QWidget* focused = QApplication::focusWidget();
    if (!focused || focused == topWidget())
        return texts.front();
    // A non-editable widget holding the selected text (the turn list's own scroll area, the page).
    if (!isEditableText(focused) && (focused == only || focused->isAncestorOf(only)))
        return texts.front();
    return std::nullopt;
}

bool WordFixWatcher::eventFilter(QObject* watched, QEvent* event)
{
    // Every event passes the filter once at its window and again at each widget it goes to: only the
    // window's copy counts.
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::MouseButtonPress) || !watched->isWindowType())
        return false;
    if (type == QEvent::KeyPress && m_menu && watched == m_menu->windowHandle())
        return handleMenuKey(*static_cast<QKeyEvent*>(event));
    if (type == QEvent::KeyPress)
        return handleKeyPress(*static_cast<QKeyEvent*>(event));
    const auto& mouse = *static_cast<QMouseEvent*>(event);
    if (mouse.button() != Qt::RightButton || watched != m_window.data())
        return false;
    return handleRightPress(mouse);
}

std::optional<WordFix::Mode> WordFixWatcher::modeOfKey(const QKeyEvent& event)
{
    // Caps Lock is no modifier to Qt: "R" with it on is a plain "r".
    const Qt::KeyboardModifiers held = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier |
                                       Qt::KeypadModifier | Qt::GroupSwitchModifier;
    if (event.modifiers() & held)
        return std::nullopt;
    const QString key = event.text().toLower();
    if (key == QLatin1String("r"))
        return WordFix::Mode::reword;
    if (key == QLatin1String("d"))
        return WordFix::Mode::dictionary;
    return std::nullopt;
}

bool WordFixWatcher::handleMenuKey(const QKeyEvent& event)
{
    // A context menu of its own takes no shortcuts of its items: the two plain keys are its first two.
    const auto mode = modeOfKey(event);
    if (!mode)
        return false;
    const QList<QAction*> items = m_menu->actions();
    QAction* chosen = items.value(*mode == WordFix::Mode::reword ? 0 : 1);
    if (!chosen)
        return false;
    m_menu->hide();
    chosen->trigger();
    return true;
}

bool WordFixWatcher::handleKeyPress(const QKeyEvent& event)
{
    const auto mode = modeOfKey(event);
    if (!mode)
        return false;
    std::optional<SelectableText> text = focusedSelection();
    if (!text)
        text = soleSelection();
    if (!text || !fixableSelection || !fixableSelection(*text))
        return false;
    if (begin)
        begin(*mode, *text);
    return true;
}

bool WordFixWatcher::handleRightPress(const QMouseEvent& event)
{
    QWidget* top = topWidget();
    if (!top || m_menu)
        return false;
    const QPoint inWindow = event.scenePosition().toPoint();
    std::optional<SelectableText> under;
    QPoint local;
    for (const SelectableText& text : selectedTexts()) {
        local = text.view->mapFrom(top, inWindow);
        const auto* surface = dynamic_cast<const SelectableSurface*>(text.view.data());
        if (surface ? surface->selectionArea().contains(local) : text.view->rect().contains(local)) {
            under = text;
            break;
        }
    }
    if (!under)
        return false;
    const std::optional<QString> selected = fixableSelection ? fixableSelection(*under) : std::nullopt;
    if (!selected)
        return false;
    if (const auto* surface = dynamic_cast<const SelectableSurface*>(under->view.data())) {
        // A right click beside the selection gets the view's own menu.
        const auto range = surface->selectionRange();
        const auto index = surface->selectionIndexAt(local);
        if (!range || !index || *index < range->location || *index > range->end())
            return false;
    }
    m_menuText = under;
    m_menuSelected = *selected;
    m_menuCommands = turnCommands ? turnCommands(*under) : std::vector<Command>();
    m_menuPoint = local;
    QMenu* open = menu(m_menuSelected, under->view);
    m_menu = open;
    // The menu hides before a chosen item runs: its state goes after that. The view it belongs to
    // may go first, and the menu with it.
    connect(open, &QMenu::aboutToHide, this, [this, open = QPointer<QMenu>(open)] {
        QMetaObject::invokeMethod(
            this,
            [this, open] {
                if (m_menu == open) {
                    m_menuText.reset();
                    m_menuCommands.clear();
                    m_menu = nullptr;
                }
                if (open)
                    open->deleteLater();
            },
            Qt::QueuedConnection);
    });
    open->popup(event.globalPosition().toPoint());
    return true;
}

QString WordFixWatcher::shown(const QString& selected)
{
    const std::vector<qsizetype> bounds = SearchHighlight::characterBoundaries(selected);
    // The boundaries run from 0 to the text's length: one more than the characters.
    const auto characters = qsizetype(bounds.size()) - 1;
    if (characters <= shownCharacters)
        return selected;
    return selected.first(bounds[std::size_t(shownCharacters - 1)]) + QStringLiteral("…");
}

QMenu* WordFixWatcher::menu(const QString& selected, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // An ampersand in the words is theirs, never a mnemonic.
    QString words = shown(selected);
    words.replace(u'&', QStringLiteral("&&"));
    QAction* reword = menu->addAction(QStringLiteral("Reword “") + words + QStringLiteral("”…"), this,
                                      [this] { beginFromMenu(WordFix::Mode::reword); });
    reword->setShortcut(QKeySequence(Qt::Key_R));
    QAction* add = menu->addAction(QStringLiteral("Fix and Add to Dictionary…"), this,
                                   [this] { beginFromMenu(WordFix::Mode::dictionary); });
    add->setShortcut(QKeySequence(Qt::Key_D));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Copy"), this, [this] {
        if (copy)
            copy(m_menuSelected);
    });
    if (!m_menuCommands.empty())
        menu->addSeparator();
    for (std::size_t i = 0; i < m_menuCommands.size(); ++i) {
        QString title = m_menuCommands[i].title;
        title.replace(u'&', QStringLiteral("&&"));
        menu->addAction(title, this, [this, i] { runCommand(int(i)); });
    }
    return menu;
}

void WordFixWatcher::beginFromMenu(WordFix::Mode mode)
{
    if (m_menuText && begin)
        begin(mode, *m_menuText);
}

void WordFixWatcher::runCommand(int index)
{
    if (index >= 0 && std::size_t(index) < m_menuCommands.size() && m_menuCommands[std::size_t(index)].run)
        m_menuCommands[std::size_t(index)].run();
}

} // namespace nalto::ui
