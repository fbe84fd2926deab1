#include "nalto/ui/meeting/transcript/turn_list_accessible.h"

#include "nalto/model/time_format.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/ui/meeting/transcript/transcript_view.h"
#include "nalto/ui/meeting/transcript/turn_list.h"
#include "nalto/ui/meeting/transcript/turn_parts.h"

#include <QAccessible>
#include <QWindow>

namespace nalto::ui {

namespace {

class RowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowAccessible(TurnListAccessible* parent, int row) : m_parent(parent), m_row(row) {}

    bool isValid() const override
    {
        return m_parent->isValid() && m_row < m_parent->childCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_parent->window(); }
    QAccessibleInterface* parent() const override { return m_parent; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

    const Row* row() const
    {
        if (!isValid())
            return nullptr;
        return &rowsModel()->row(m_row);
    }
    TranscriptRowsModel* rowsModel() const
    {
        return m_parent->list()->view().model();
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name)
            return {};
        const Row* r = row();
        if (!r)
            return {};
        if (const auto* header = std::get_if<HeaderRow>(r))
            return header->name;
        if (const auto* turn = std::get_if<TurnRow>(r))
            return turnAccessibleName(*turn);
        if (const auto* pause = std::get_if<PauseRow>(r))
            return formatClock(pause->span.start) + QStringLiteral(", ") + pauseLabel(pause->span);
        return attachmentLabel(*std::get<AttachmentRow>(*r).attachment);
    }

    QRect rect() const override
    {
        TurnList* list = m_parent->list();
        const QRect inList = list->rowRect(m_row);
        return QRect(list->mapToGlobal(inList.topLeft()), inList.size());
    }

    QAccessible::Role role() const override
    {
        const Row* r = row();
        if (!r)
            return QAccessible::NoRole;
        if (std::holds_alternative<HeaderRow>(*r))
            return QAccessible::Heading;
        if (std::holds_alternative<TurnRow>(*r))
            return QAccessible::ListItem;
        if (std::holds_alternative<AttachmentRow>(*r))
            return QAccessible::Button;
        return QAccessible::StaticText;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const Row* r = row();
        if (!r) {
            state.invalid = true;
            return state;
        }
        if (const auto* turn = std::get_if<TurnRow>(r)) {
            const TranscriptView* view = &m_parent->list()->view();
            state.selectable = true;
            state.selected = view->selected() && *view->selected() == turn->id;
            state.focusable = view->isDone();
            state.focused = state.selected && m_parent->list()->hasFocus();
        } else if (std::holds_alternative<AttachmentRow>(*r)) {
            state.focusable = false;
        } else {
            state.readOnly = true;
        }
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        const Row* r = row();
        if (type == QAccessible::ActionInterface && r &&
            (std::holds_alternative<AttachmentRow>(*r) ||
             (std::holds_alternative<TurnRow>(*r) && m_parent->list()->view().isDone())))
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        const Row* r = row();
        if (r && std::holds_alternative<TurnRow>(*r))
            return m_parent->list()->view().isDone() ? QStringList{correctAction()} : QStringList{};
        return {pressAction()};
    }
    QString localizedActionDescription(const QString& action) const override
    {
        if (action == correctAction())
            return action;
        return QAccessibleActionInterface::localizedActionDescription(action);
    }
    QString localizedActionName(const QString& action) const override
    {
        if (action == correctAction())
            return action;
        return QAccessibleActionInterface::localizedActionName(action);
    }
    void doAction(const QString& action) override
    {
        const Row* r = row();
        if (!r)
            return;
        if (const auto* turn = std::get_if<TurnRow>(r); turn && action == correctAction()) {
            m_parent->list()->view().startCorrection(turn->id);
            return;
        }
        if (action != pressAction())
            return;
        if (const auto* attachment = std::get_if<AttachmentRow>(r))
            m_parent->list()->view().openAttachment(attachment->attachment);
    }
    static QString correctAction() { return QStringLiteral("Correct Text"); }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    TurnListAccessible* m_parent;
    int m_row;
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (className == QLatin1String("nalto::ui::TurnList") && object && object->isWidgetType())
        return new TurnListAccessible(static_cast<TurnList*>(object));
    return nullptr;
}

} // namespace

TurnListAccessible::TurnListAccessible(TurnList* list) : QAccessibleWidget(list, QAccessible::List) {}

TurnListAccessible::~TurnListAccessible()
{
    dropChildren();
}

TurnList* TurnListAccessible::list() const
{
    return static_cast<TurnList*>(widget());
}

QList<QWidget*> TurnListAccessible::parts() const
{
    // The editor and the footers: real widgets after the painted rows.
    QList<QWidget*> shown;
    for (QObject* child : list()->children())
        if (auto* widget = qobject_cast<QWidget*>(child);
            widget && !widget->isHidden() && (qobject_cast<CorrectionEditor*>(widget) || qobject_cast<TurnFooter*>(widget)))
            shown << widget;
    return shown;
}

int TurnListAccessible::rowCount() const
{
    return list()->view().model()->rowCount();
}

int TurnListAccessible::childCount() const
{
    return rowCount() + int(parts().size());
}

QAccessibleInterface* TurnListAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    if (index >= rowCount())
        return QAccessible::queryAccessibleInterface(parts().at(index - rowCount()));
    if (m_children.size() <= index)
        m_children.resize(index + 1, 0);
    QAccessible::Id& id = m_children[index];
    if (!id)
        id = QAccessible::registerAccessibleInterface(new RowAccessible(const_cast<TurnListAccessible*>(this), index));
    return QAccessible::accessibleInterface(id);
}

int TurnListAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (child && child->object()) {
        const qsizetype part = parts().indexOf(qobject_cast<QWidget*>(child->object()));
        if (part >= 0)
            return rowCount() + int(part);
    }
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
    return int(m_children.indexOf(id));
}

QAccessibleInterface* TurnListAccessible::childAt(int x, int y) const
{
    const QPoint point = list()->mapFromGlobal(QPoint(x, y));
    for (QWidget* part : parts())
        if (part->geometry().contains(point))
            return QAccessible::queryAccessibleInterface(part);
    const int row = list()->rowAt(point);
    return row >= 0 ? child(row) : nullptr;
}

QAccessibleInterface* TurnListAccessible::focusChild() const
{
    const TranscriptView* view = &list()->view();
    if (!view->selected() || !list()->hasFocus())
        return nullptr;
    const int row = view->model()->rowOf(RowID::turnOf(*view->selected()));
    return row >= 0 ? child(row) : nullptr;
}

void TurnListAccessible::dropChildren()
{
    for (QAccessible::Id id : std::as_const(m_children))
        if (id)
            QAccessible::deleteAccessibleInterface(id);
    m_children.clear();
}

void TurnListAccessible::rowsChanged()
{
    dropChildren();
    QAccessibleEvent event(list(), QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

void TurnListAccessible::selectionChanged()
{
    QAccessible::State changed;
    changed.selected = true;
    for (int row = 0; row < m_children.size(); ++row)
        if (m_children[row]) {
            QAccessibleStateChangeEvent event(QAccessible::accessibleInterface(m_children[row]), changed);
            QAccessible::updateAccessibility(&event);
        }
    if (QAccessibleInterface* focused = focusChild()) {
        QAccessibleEvent event(focused, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    Q_UNUSED(installed);
}

TurnListAccessible* listAccessibility(TurnList* list)
{
    if (!QAccessible::isActive())
        return nullptr;
    return dynamic_cast<TurnListAccessible*>(QAccessible::queryAccessibleInterface(list));
}

} // namespace nalto::ui
