#pragma once
// The bar above a meeting's page while the sidebar's search finds in it: the magnifying glass, how many
// matches there are and which one is current (shortened in the middle when the bar is narrow), the
// previous and next buttons (disabled without matches) with their keys Ctrl+Shift+G and Ctrl+G (also
// Shift+F3 and F3) while the bar shows, and "Done", which clears the search. It only reports presses;
// the page steps. Main thread.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace nalto::ui {

class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(QWidget* parent = nullptr);

    // The count line for `count` matches of `query` with `current` as the current one.
    void setState(std::int64_t count, std::optional<std::int64_t> current, const QString& query);
    // The whole count line (the label may show it shortened).
    const QString& countText() const { return m_text; }
    QLabel* countLabel() const { return m_count; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }
    QPushButton* doneButton() const { return m_done; }

signals:
    void previousRequested();
    void nextRequested();
    void doneRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QLabel* m_count = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QPushButton* m_done = nullptr;
};

} // namespace nalto::ui
