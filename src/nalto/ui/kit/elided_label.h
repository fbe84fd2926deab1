#pragma once
// One line of plain text (line breaks read as spaces) that ends with "…" where it is wider than the label, and then carries the
// whole text as its tooltip (and always as its accessible name). It takes the width its layout gives it
// and never widens its parent. Main thread.

#include <QLabel>
#include <QString>

namespace nalto::ui {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_full; }
    // Whether the text shown is cut short.
    bool isElided() const { return m_elided; }
    // As wide as the whole text, whatever is shown now: a layout that heeds it (a label whose policy
    // is not the default "Ignored") shows the text whole where there is room.
    QSize sizeHint() const override;

signals:
    // The text shown became cut short, or whole again.
    void elisionChanged(bool elided);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString m_full;
    bool m_elided = false;
};

} // namespace nalto::ui
