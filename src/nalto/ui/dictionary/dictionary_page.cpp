#include "nalto/ui/dictionary/dictionary_page.h"

#include "nalto/ui/kit/count_texts.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/dictionary/glossary_matcher.h"
#include "nalto/search/dictionary_filter.h"
#include "nalto/ui/settings/setting_caption.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

#include <QApplication>
#include <QCollator>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>

namespace nalto::ui {

namespace {

const QString captionText = QStringLiteral("Names and terms Nalto spells right, repairing what it mishears.");
const QString captionDetail = QStringLiteral(
    "Misheard versions of these names and terms are repaired by sound after each meeting. Calendar attendees and "
    "the meeting roster are added automatically per call. Reprocess a meeting to apply new terms to it.\n\n"
    "For a name spelled unlike its sound, or a mishearing that keeps coming back, list how it is heard, separated "
    "by commas: Worcester, heard as \u201CWooster, Wuster\u201D. Avoid common words there: they would be rewritten "
    "everywhere.");

bool isBlank(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

// The lowercased term a row's identifier names: its parsed term, or the whole identifier.
QString termKey(const QString& id)
{
    const auto entry = GlossaryMatcher::Entry::fromLine(id);
    return entry ? entry->term.toLower() : id.toLower();
}

// An empty-content view: a large symbol, a title, a line under it, and a button when one is given.
QWidget* emptyContent(const QString& symbol, QLabel** title, const QString& description, QPushButton** button,
                      QWidget* parent)
{
    auto* view = new QWidget(parent);
    auto* layout = new QVBoxLayout(view);
    layout->setSpacing(6);
    layout->addStretch(1);
    QLabel* image = ui::symbolLabel(symbol, ui::inkColor(view->palette(), ui::Ink::secondary),
                                           ui::largerFont(view->font(), 20, QFont::Normal), view);
    layout->addWidget(image, 0, Qt::AlignHCenter);
    *title = new QLabel(view);
    (*title)->setTextFormat(Qt::PlainText);
    (*title)->setFont(ui::largerFont(view->font(), 4, QFont::Bold));
    (*title)->setAlignment(Qt::AlignCenter);
    (*title)->setWordWrap(true);
    layout->addWidget(*title);
    auto* line = new QLabel(description, view);
    line->setTextFormat(Qt::PlainText);
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    ui::setInk(line, ui::Ink::secondary);
    layout->addWidget(line);
    if (button) {
        *button = new QPushButton(QStringLiteral("Add Term"), view);
        layout->addSpacing(6);
        layout->addWidget(*button, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    return view;
}

} // namespace

DictionaryRow DictionaryRow::fromLine(const QString& line)
{
    if (const auto entry = GlossaryMatcher::Entry::fromLine(line))
        return {line, entry->term, entry->aliases.join(QStringLiteral(", "))};
    return {line, line, {}};
}

std::vector<DictionaryRow> dictionaryRows(const QStringList& lines, const QString& search, DictionaryRowOrder order,
                                          bool adding)
{
    std::vector<DictionaryRow> rows;
    for (const QString& line : GlossaryMatcher::lines(lines, search))
        rows.push_back(DictionaryRow::fromLine(line));
    const auto field = [&](const DictionaryRow& row) -> const QString& {
        return order.key == DictionaryRowOrder::Key::heard ? row.heard : row.term;
    };
    if (order.localized) {
        const QCollator collator = AppSettings::fileBrowserCollator();
        std::stable_sort(rows.begin(), rows.end(), [&](const DictionaryRow& a, const DictionaryRow& b) {
            return order.ascending ? collator.compare(field(a), field(b)) < 0 : collator.compare(field(b), field(a)) < 0;
        });
    } else {
        std::stable_sort(rows.begin(), rows.end(), [&](const DictionaryRow& a, const DictionaryRow& b) {
            return order.ascending ? field(a) < field(b) : field(b) < field(a);
        });
    }
    if (adding)
        rows.push_back({DictionaryPage::newRowID(), {}, {}});
    return rows;
}

QString dictionaryDeleteTitle(const QSet<QString>& ids)
{
    if (ids.size() == 1)
        return QStringLiteral("Delete \u201C") + DictionaryRow::fromLine(*ids.begin()).term + QStringLiteral("\u201D?");
    return QStringLiteral("Delete %1 terms?").arg(ids.size());
}

// --- The model ---

DictionaryTermsModel::DictionaryTermsModel(QObject* parent) : QAbstractTableModel(parent) {}

void DictionaryTermsModel::setRows(std::vector<DictionaryRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int DictionaryTermsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DictionaryTermsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant DictionaryTermsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || std::size_t(index.row()) >= m_rows.size())
        return {};
    const DictionaryRow& row = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return index.column() == 0 ? row.term : row.heard;
    case Qt::ForegroundRole:
        if (index.column() == 1)
            return ui::inkColor(QApplication::palette(), ui::Ink::secondary);
        return {};
    default:
        return {};
    }
}

QVariant DictionaryTermsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder); // a first click sorts ascending, the next descending
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    return section == 0 ? QStringLiteral("Term") : QStringLiteral("Heard as");
}

// --- The page ---

DictionaryPage::DictionaryPage(Environment environment, QWidget* parent) : QWidget(parent), m_env(environment)
{
    setAccessibleName(QStringLiteral("Dictionary"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The header: the title, the count and the caption, then the button.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 14, 24, 12);
    header->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Dictionary"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(ui::largerFont(font(), 6, QFont::Bold));
    texts->addWidget(title);
    m_count = new QLabel(this);
    m_count->setTextFormat(Qt::PlainText);
    ui::setInk(m_count, ui::Ink::secondary);
    texts->addWidget(m_count);
    texts->addSpacing(6);
    m_caption = new ui::SettingCaption(captionText, captionDetail, ui::smallerFont(font(), 1), this);
    texts->addWidget(m_caption);
    header->addLayout(texts, 1);
    m_add = new QPushButton(QStringLiteral("Add Term"), this);
    const int iconSide = fontMetrics().height() - 2;
    m_add->setIcon(QIcon(ui::symbolPixmap(QStringLiteral("plus"), palette().color(QPalette::ButtonText),
                                                 iconSide, devicePixelRatioF())));
    m_add->setIconSize(QSize(iconSide, iconSide));
    m_add->setToolTip(QStringLiteral("Add a name or term (Ctrl+Shift+N)"));
    m_add->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    connect(m_add, &QPushButton::clicked, this, &DictionaryPage::beginAdding);
    header->addWidget(m_add, 0, Qt::AlignTop);
    layout->addLayout(header);

    // The table, with the empty states over it.
    m_model = new DictionaryTermsModel(this);
    m_table = new QTableView(this);
    m_table->setAccessibleName(QStringLiteral("Terms"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->setWordWrap(false);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->verticalHeader()->hide();
    m_table->setFrameShape(QFrame::NoFrame);
    QHeaderView* columns = m_table->horizontalHeader();
    columns->setMinimumSectionSize(140);
    columns->setStretchLastSection(true);
    columns->setSectionsClickable(true);
    columns->setSortIndicatorShown(true);
    columns->setSortIndicator(-1, Qt::AscendingOrder);
    columns->resizeSection(0, 220);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(m_table, 1);

    // The fields and the empty states sit over the table as the page's own children, so assistive
    // technologies reach them (a table tells of its cells only).
    m_termField = new QLineEdit(this);
    m_termField->setPlaceholderText(QStringLiteral("Spelling"));
    m_termField->setAccessibleName(QStringLiteral("Term"));
    m_heardField = new QLineEdit(this);
    m_heardField->setPlaceholderText(QStringLiteral("Heard as, separated by commas (optional)"));
    m_heardField->setAccessibleName(QStringLiteral("Heard as"));
    const int rowHeight = std::max(m_termField->sizeHint().height(), fontMetrics().height() + 10);
    m_table->verticalHeader()->setDefaultSectionSize(rowHeight);
    for (QLineEdit* field : {m_termField, m_heardField}) {
        field->hide();
        field->installEventFilter(this);
        connect(field, &QLineEdit::returnPressed, this, &DictionaryPage::commitEdit);
    }
    connect(m_termField, &QLineEdit::textEdited, this, [this](const QString& text) { m_draftTerm = text; });
    connect(m_heardField, &QLineEdit::textEdited, this, [this](const QString& text) { m_draftHeard = text; });

    QPushButton* emptyAdd = nullptr;
    QLabel* emptyTitle = nullptr;
    m_empty = emptyContent(QStringLiteral("character.book.closed"), &emptyTitle,
                           QStringLiteral("Correct a turn in a transcript and its new words are offered here, or add "
                                          "them with Add Term."),
                           &emptyAdd, this);
    emptyTitle->setText(QStringLiteral("No terms yet"));
    connect(emptyAdd, &QPushButton::clicked, this, &DictionaryPage::beginAdding);
    m_noResults = emptyContent(QStringLiteral("magnifyingglass"), &m_noResultsTitle,
                               QStringLiteral("Check the spelling or try a new search."), nullptr, this);
    m_empty->hide();
    m_noResults->hide();

    m_table->installEventFilter(this);
    m_table->viewport()->installEventFilter(this);
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && std::size_t(index.row()) < m_model->rows().size())
            beginEditing(m_model->rows()[std::size_t(index.row())].id);
    });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_rebuilding)
            return;
        m_selection.clear();
        for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
            m_selection.insert(m_model->rows()[std::size_t(index.row())].id);
    });
    connect(m_table, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_table->indexAt(at);
        if (!index.isValid())
            return;
        const QString id = m_model->rows()[std::size_t(index.row())].id;
        QSet<QString> ids = m_selection.contains(id) ? m_selection : QSet<QString>{id};
        if (!m_selection.contains(id))
            select(ids);
        QMenu* menu = contextMenu(ids, this);
        connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
        menu->popup(m_table->viewport()->mapToGlobal(at));
    });
    connect(columns, &QHeaderView::sortIndicatorChanged, this, [this](int section, Qt::SortOrder order) {
        if (section < 0)
            return;
        sortBy({section == 1 ? DictionaryRowOrder::Key::heard : DictionaryRowOrder::Key::term,
                order == Qt::AscendingOrder, false});
    });
    connect(columns, &QHeaderView::sectionResized, this, &DictionaryPage::placeEditors);
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, &DictionaryPage::placeEditors);
    connect(m_table->horizontalScrollBar(), &QScrollBar::valueChanged, this, &DictionaryPage::placeEditors);

    connect(&m_env.dashboard.dictionary(), &ui::DictionaryPageState::searchChanged, this, &DictionaryPage::refresh);
    connect(&m_env.defaults, &platform::UserDefaults::changed, this, [this](const QString& key) {
        if (key == AppSettings::Key::glossary)
            reloadTerms();
    });
    m_focusWatch =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { followFocus(now); });
    reloadTerms();
}

DictionaryPage::~DictionaryPage()
{
    // The focus moves while the widgets go.
    disconnect(m_focusWatch);
}

const std::vector<DictionaryRow>& DictionaryPage::rows() const
{
    return m_model->rows();
}

void DictionaryPage::reloadTerms()
{
    m_terms = AppSettings::dictionaryLines(m_env.defaults);
    refresh();
}

void DictionaryPage::refresh()
{
    const QString& search = m_env.dashboard.dictionary().search();
    const bool adding = m_editing == newRowID();
    const bool was = std::exchange(m_rebuilding, true);
    m_model->setRows(dictionaryRows(m_terms, search, m_order, adding));
    select(m_selection);
    m_rebuilding = was;
    placeEditors();

    const int matching = int(GlossaryMatcher::lines(m_terms, search).size());
    const int total = int(m_terms.size());
    m_env.dashboard.dictionary().setMatchCount(matching);
    m_env.dashboard.dictionary().setTermCount(total);
    m_count->setText(ui::dictionaryCountText(total, matching, !isBlank(search)));
    const bool empty = m_terms.isEmpty() && !m_editing;
    m_empty->setVisible(empty);
    const bool noResults = !empty && m_model->rows().empty();
    m_noResultsTitle->setText(QStringLiteral("No Results for \u201C") + search + QStringLiteral("\u201D"));
    m_noResults->setVisible(noResults);
    placeOverlays();
}

void DictionaryPage::select(const QSet<QString>& ids)
{
    m_selection = ids;
    QItemSelectionModel* selection = m_table->selectionModel();
    const bool was = std::exchange(m_rebuilding, true);
    selection->clearSelection();
    QItemSelection rows;
    for (int row = 0; row < int(m_model->rows().size()); ++row)
        if (ids.contains(m_model->rows()[std::size_t(row)].id))
            rows.select(m_model->index(row, 0), m_model->index(row, 1));
    selection->select(rows, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (!rows.isEmpty())
        selection->setCurrentIndex(rows.first().topLeft(), QItemSelectionModel::NoUpdate);
    m_rebuilding = was;
}

void DictionaryPage::placeEditors()
{
    int row = -1;
    if (m_editing)
        for (int at = 0; at < int(m_model->rows().size()); ++at)
            if (m_model->rows()[std::size_t(at)].id == *m_editing)
                row = at;
    if (row < 0) {
        m_termField->hide();
        m_heardField->hide();
        return;
    }
    const QRect shown = m_table->viewport()->rect();
    const QPoint offset = m_table->viewport()->mapTo(this, QPoint(0, 0));
    for (const auto& [field, column] : {std::pair{m_termField, 0}, std::pair{m_heardField, 1}}) {
        const QRect cell = m_table->visualRect(m_model->index(row, column)).intersected(shown);
        field->setGeometry(cell.translated(offset));
        field->setVisible(!cell.isEmpty());
        field->raise();
    }
}

void DictionaryPage::placeOverlays()
{
    const QRect area(m_table->viewport()->mapTo(this, QPoint(0, 0)), m_table->viewport()->size());
    for (QWidget* overlay : {m_empty, m_noResults}) {
        overlay->setGeometry(area);
        overlay->raise();
    }
}

void DictionaryPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
    placeEditors();
}

void DictionaryPage::beginAdding()
{
    m_env.dashboard.dictionary().setSearch(QString());
    m_draftTerm.clear();
    m_draftHeard.clear();
    m_editing = newRowID();
    m_focusedField = Field::term;
    m_selection = {newRowID()};
    m_termField->setText(m_draftTerm);
    m_heardField->setText(m_draftHeard);
    refresh();
    m_table->scrollToBottom();
    placeEditors();
    m_termField->setFocus(Qt::OtherFocusReason);
}

void DictionaryPage::beginEditing(QString id)
{
    if (id == newRowID())
        return;
    if (const auto entry = GlossaryMatcher::Entry::fromLine(id)) {
        m_draftTerm = entry->term;
        m_draftHeard = entry->aliases.join(QStringLiteral(", "));
    } else {
        m_draftTerm = id;
        m_draftHeard.clear();
    }
    m_editing = id;
    m_focusedField = Field::term;
    m_selection = {id};
    m_termField->setText(m_draftTerm);
    m_heardField->setText(m_draftHeard);
    refresh();
    for (int row = 0; row < int(m_model->rows().size()); ++row)
        if (m_model->rows()[std::size_t(row)].id == id)
            m_table->scrollTo(m_model->index(row, 0));
    placeEditors();
    m_termField->setFocus(Qt::OtherFocusReason);
    m_termField->selectAll();
}

void DictionaryPage::commitEdit()
{
    if (!m_editing)
        return;
    const auto entry = GlossaryMatcher::Entry::fromEditor(m_draftTerm, m_draftHeard);
    if (!entry) {
        endEdit();
        return;
    }
    const bool adding = *m_editing == newRowID();
    QSet<QString> keys{entry->term.toLower()};
    if (!adding)
        keys.insert(termKey(*m_editing));
    const QString actionName = adding ? QStringLiteral("Add Term") : QStringLiteral("Edit Term");
    DictionarySnapshot before = DictionaryUndo::snapshot(m_env.defaults, keys);
    const QString edited = *m_editing;
    m_rebuilding = true; // the writes reload the page while the edit is still open
    if (adding)
        AppSettings::addGlossaryEntries(m_env.defaults, {entry->line()});
    else
        AppSettings::replaceGlossaryEntry(m_env.defaults, edited, entry->term, entry->aliases);
    m_rebuilding = false;
    pushStep(std::move(before), actionName);
    endEdit();
    reloadTerms();
    QString written = entry->line();
    for (const QString& line : m_terms)
        if (DictionaryRow::fromLine(line).term.toLower() == entry->term.toLower()) {
            written = line;
            break;
        }
    select({written});
}

void DictionaryPage::cancelEdit()
{
    if (m_editing)
        endEdit();
}

void DictionaryPage::endEdit()
{
    m_editing.reset();
    m_focusedField.reset();
    const bool fieldFocused = m_termField->hasFocus() || m_heardField->hasFocus();
    if (fieldFocused)
        m_table->setFocus(Qt::OtherFocusReason);
    refresh();
}

void DictionaryPage::followFocus(QWidget* now)
{
    if (!m_editing || m_rebuilding || !now)
        return; // a window that loses the focus keeps its edit
    const std::optional<Field> field = now == m_termField    ? std::optional(Field::term)
                                       : now == m_heardField ? std::optional(Field::heard)
                                                             : std::nullopt;
    if (field == m_focusedField)
        return;
    m_focusedField = field;
    focusChanged(field);
}

void DictionaryPage::focusChanged(std::optional<Field> field)
{
    if (!field && m_editing == newRowID() && isBlank(m_draftTerm) && m_draftHeard.isEmpty()) {
        m_editing.reset();
        m_focusedField.reset();
        refresh();
    }
}

void DictionaryPage::requestDelete(QSet<QString> ids)
{
    ids.remove(newRowID());
    if (ids.isEmpty())
        return;
    m_pendingDelete = ids;
    if (!m_env.dialogs)
        return;
    const ui::DialogText text{
        dictionaryDeleteTitle(ids),
        QStringLiteral("Nalto stops repairing them in new meetings. Undo with Ctrl+Z."),
        {QStringLiteral("Delete"), QStringLiteral("Cancel")},
        true};
    m_env.dialogs->confirm(text, [page = QPointer<DictionaryPage>(this)](bool yes) {
        if (!page || !page->m_pendingDelete)
            return;
        const QSet<QString> pending = *std::exchange(page->m_pendingDelete, std::nullopt);
        if (yes)
            page->deleteTerms(pending);
    });
}

void DictionaryPage::deleteCommand()
{
    if (!m_editing)
        requestDelete(m_selection);
}

void DictionaryPage::deleteTerms(QSet<QString> ids)
{
    ids.remove(newRowID());
    if (ids.isEmpty())
        return;
    const QString actionName = ids.size() == 1 ? QStringLiteral("Delete Term") : QStringLiteral("Delete Terms");
    QSet<QString> keys;
    for (const QString& id : ids)
        keys.insert(termKey(id));
    DictionarySnapshot before = DictionaryUndo::snapshot(m_env.defaults, keys);
    for (const QString& id : ids)
        AppSettings::removeGlossaryEntry(m_env.defaults, id);
    pushStep(std::move(before), actionName);
    m_selection.clear();
    reloadTerms();
}

void DictionaryPage::pushStep(DictionarySnapshot before, const QString& actionName)
{
    if (m_env.undoStack)
        m_env.undoStack->push(new DictionaryUndoStep(m_env.defaults, std::move(before), actionName));
}

QMenu* DictionaryPage::contextMenu(const QSet<QString>& ids, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const bool hasNew = ids.contains(newRowID());
    if (ids.size() == 1 && !hasNew) {
        const QString id = *ids.begin();
        menu->addAction(QStringLiteral("Edit"), this, [this, id] { beginEditing(id); });
    }
    if (!ids.isEmpty() && !hasNew) {
        const QString title = ids.size() == 1 ? QStringLiteral("Delete\u2026")
                                              : QStringLiteral("Delete ") + QLocale().toString(ids.size()) +
                                                    QStringLiteral(" Terms\u2026");
        menu->addAction(title, this, [this, ids] { requestDelete(ids); });
    }
    return menu;
}

void DictionaryPage::sortBy(DictionaryRowOrder order)
{
    m_order = order;
    refresh();
}

bool DictionaryPage::eventFilter(QObject* watched, QEvent* event)
{
    const auto key = [&] { return static_cast<QKeyEvent*>(event)->key(); };
    const bool isKey = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (isKey && (watched == m_termField || watched == m_heardField) && key() == Qt::Key_Escape) {
        event->accept();
        if (event->type() == QEvent::KeyPress)
            cancelEdit();
        return true;
    }
    if (isKey && watched == m_table &&
        (key() == Qt::Key_Escape || key() == Qt::Key_Delete || key() == Qt::Key_Backspace)) {
        event->accept();
        if (event->type() != QEvent::KeyPress)
            return false; // the page takes the key rather than a window shortcut
        if (key() == Qt::Key_Escape)
            cancelEdit();
        else
            deleteCommand();
        return true;
    }
    if (watched == m_table->viewport() && event->type() == QEvent::Resize) {
        placeOverlays();
        placeEditors();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace nalto::ui
