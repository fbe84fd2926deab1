#pragma once
// The one frame of the app's informational sheets: a window-modal dialog with a header (the title; a subtitle of at most three lines, cut with "…"), a divider, the sheet's
// content at the top-leading corner of the space left, a divider, and a footer of an optional
// accessory, space, and "Done" as the default button (Return presses it, never the accessory). It has
// no size of its own: each sheet fixes its size around it. Closing it any way ends the same: finished()
// comes once. Main thread.

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;

namespace nalto::ui {

// A paragraph of plain text cut to `maxLines` lines at its width, the last ending in "…" when cut;
// the whole text stays its accessible name and, when cut, its tooltip.
class ClampedText : public QWidget {
    Q_OBJECT
public:
    explicit ClampedText(int maxLines, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    // The lines shown at the current width.
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList linesFor(int width) const;

    int m_maxLines;
    QString m_text;
};

class SheetLayout : public QDialog {
    Q_OBJECT
public:
    // `accessory`, when given, sits at the footer's leading end; its buttons never take Return.
    SheetLayout(const QString& title, const std::optional<QString>& subtitle, QWidget* content, QWidget* parent,
                QWidget* accessory = nullptr);

    QLabel* titleLabel() const { return m_title; }
    ClampedText* subtitleText() const { return m_subtitle; }
    QPushButton* doneButton() const { return m_done; }
    QWidget* content() const { return m_content; }
    QWidget* accessory() const { return m_accessory; }
    void setSubtitle(const std::optional<QString>& subtitle);

private:
    QLabel* m_title = nullptr;
    ClampedText* m_subtitle = nullptr;
    QPushButton* m_done = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_accessory = nullptr;
};

} // namespace nalto::ui
