#pragma once
// A word-wrapping QLabel that works out its height for a width once for what it shows. A QLabel
// lays its whole text out again for every height it is asked for (twice when it keeps a document:
// rich text, or text the user can select), and a page's layouts ask each label many times over, at
// a few widths, while the page is built and laid out. The label keeps the heights it answered until
// its text, format, font, style, margins or sizes change; everything else (painting, selection, links,
// accessibility) is QLabel's own. Main thread.

#include <QLabel>
#include <QString>

#include <array>

namespace nalto::ui {

class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;

private:
    // What QLabel's answers depend on besides its font and style, which come as events.
    struct Source {
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        Qt::Alignment alignment;
        bool wordWrap = false;
        int indent = -1;
        int margin = 0;
        QSize minimumSize;
        Qt::TextInteractionFlags interaction;
        bool operator==(const Source&) const = default;
    };
    Source source() const;

    struct Answer {
        int width = -1;
        int height = 0;
    };
    mutable Source m_source;
    mutable std::array<Answer, 4> m_answers;
    mutable std::size_t m_next = 0; // the answer the next new width takes
};

} // namespace nalto::ui
