#pragma once
// The Dictionary page of the dashboard: the user's names and terms with the forms speech recognition
// mishears them as, in a two-column table that adds, edits and deletes entries, with undo and redo on
// the window's undo stack. The page holds only a copy of the stored lines and the edit in progress; it
// reads the stored text again after each of its own writes and whenever the text changes ("glossary"
// in the user defaults), so entries written elsewhere show at once. Its rows follow the dashboard's
// dictionary search, and it reports the two counts back to the dashboard. Main thread.

#include "nalto/ui/dictionary/dictionary_undo.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QUndoStack;

namespace platform {
class UserDefaults;
}

namespace nalto::ui {
class DashboardState;
class Dialogs;
class SettingCaption;
} // namespace nalto::ui

namespace nalto::ui {

// One row of the table. The line is its identity: the store keeps one entry per term.
struct DictionaryRow {
    QString id;
    QString term;
    QString heard; // the heard forms joined with ", "

    // A line that does not parse is a term of its own, heard as nothing.
    static DictionaryRow fromLine(const QString& line);
    bool operator==(const DictionaryRow&) const = default;
};

// How the rows are sorted: at first by term in the order a file browser gives names; a column header
// sorts by that column's plain text.
struct DictionaryRowOrder {
    enum class Key { term, heard };
    Key key = Key::term;
    bool ascending = true;
    bool localized = true;
    bool operator==(const DictionaryRowOrder&) const = default;
};

// The rows for the lines: those matching the search, sorted, then the new row while one is added,
// which always stands last.
std::vector<DictionaryRow> dictionaryRows(const QStringList& lines, const QString& search, DictionaryRowOrder order,
                                          bool adding);

// The confirmation's title for deleting the rows: "Delete “Term”?" for one, "Delete 3 terms?" for more.
QString dictionaryDeleteTitle(const QSet<QString>& ids);

class DictionaryTermsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DictionaryTermsModel(QObject* parent = nullptr);

    void setRows(std::vector<DictionaryRow> rows);
    const std::vector<DictionaryRow>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<DictionaryRow> m_rows;
};

class DictionaryPage : public QWidget {
    Q_OBJECT
public:
    // The reserved identifier of the row being added; no dictionary line can equal it.
    static QString newRowID() { return QString(QChar(0)) + QStringLiteral("new"); }
    enum class Field { term, heard };

    struct Environment {
        ui::DashboardState& dashboard;
        platform::UserDefaults& defaults;
        // The window's undo stack; none: changes are made without undo steps.
        QUndoStack* undoStack = nullptr;
        // Where the page asks before deleting; none: nothing is deleted.
        ui::Dialogs* dialogs = nullptr;
    };

    explicit DictionaryPage(Environment environment, QWidget* parent = nullptr);
    ~DictionaryPage() override;

    // The state the page acts on.
    const QStringList& terms() const { return m_terms; }
    const std::vector<DictionaryRow>& rows() const;
    QSet<QString> selection() const { return m_selection; }
    std::optional<QString> editing() const { return m_editing; }
    std::optional<Field> focusedField() const { return m_focusedField; }
    QString draftTerm() const { return m_draftTerm; }
    QString draftHeard() const { return m_draftHeard; }

    // The user's steps.
    void beginAdding();
    void beginEditing(QString id);
    void commitEdit();
    void cancelEdit();
    void requestDelete(QSet<QString> ids);
    // The Delete key or Edit → Delete: asks to delete the selected rows, unless an edit is open.
    void deleteCommand();
    void deleteTerms(QSet<QString> ids);
    void reloadTerms();
    // The context menu over the rows: "Edit" for one row, "Delete…" or "Delete 3 Terms…".
    QMenu* contextMenu(const QSet<QString>& ids, QWidget* parent);
    // The sort order: a header click on a column sorts by it, then the other way on the next click.
    void sortBy(DictionaryRowOrder order);
    DictionaryRowOrder order() const { return m_order; }

    // The parts, for tests.
    QTableView* table() const { return m_table; }
    DictionaryTermsModel* model() const { return m_model; }
    QPushButton* addButton() const { return m_add; }
    QLabel* countLabel() const { return m_count; }
    ui::SettingCaption* caption() const { return m_caption; }
    QWidget* emptyState() const { return m_empty; }
    QWidget* noResults() const { return m_noResults; }
    QLabel* noResultsTitle() const { return m_noResultsTitle; }
    // The edit fields of the row being edited; none while nothing is edited.
    QLineEdit* termField() const { return m_termField; }
    QLineEdit* heardField() const { return m_heardField; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeEditors();
    void followFocus(QWidget* now);
    void focusChanged(std::optional<Field> field);
    void endEdit();
    void select(const QSet<QString>& ids);
    void placeOverlays();
    void pushStep(DictionarySnapshot before, const QString& actionName);

    Environment m_env;
    QStringList m_terms;
    QSet<QString> m_selection;
    DictionaryRowOrder m_order;
    std::optional<QString> m_editing;
    QString m_draftTerm;
    QString m_draftHeard;
    std::optional<Field> m_focusedField;
    std::optional<QSet<QString>> m_pendingDelete;
    bool m_rebuilding = false;
    QMetaObject::Connection m_focusWatch;

    QLabel* m_count = nullptr;
    ui::SettingCaption* m_caption = nullptr;
    QPushButton* m_add = nullptr;
    QTableView* m_table = nullptr;
    DictionaryTermsModel* m_model = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_noResults = nullptr;
    QLabel* m_noResultsTitle = nullptr;
    QLineEdit* m_termField = nullptr;
    QLineEdit* m_heardField = nullptr;
};

} // namespace nalto::ui
