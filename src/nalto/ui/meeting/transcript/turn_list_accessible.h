#pragma once
// The transcript's rows for assistive technology: the list has one child per row, the speakers'
// headers as headings, each turn named by its speaker, time and stored text with the selected state,
// pauses as text and attached files as buttons that open them. Main thread.

#include <QAccessibleWidget>

namespace nalto::ui {

class TurnList;

class TurnListAccessible : public QAccessibleWidget {
public:
    explicit TurnListAccessible(TurnList* list);
    ~TurnListAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    TurnList* list() const;
    // The rows were replaced: their interfaces go.
    void rowsChanged();
    // The selected turn changed.
    void selectionChanged();

private:
    int rowCount() const;
    QList<QWidget*> parts() const;
    void dropChildren();
    mutable QList<QAccessible::Id> m_children; // by row; 0 where none was asked for
};

// Makes the list's interface ours (once per process).
void installAccessibility();
// The list's interface while assistive technology is active; none otherwise.
TurnListAccessible* listAccessibility(TurnList* list);

} // namespace nalto::ui
