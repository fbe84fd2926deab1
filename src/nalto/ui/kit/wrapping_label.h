#pragma once
// A word-wrapping QLabel that works out its sizes once for what it shows. A QLabel that keeps a
// document (rich text, or text the user can select) lays the whole document out again for every size
// it is asked for, twice over (for the width asked, then back for its own), and a page's layouts ask
// each label many times, at a few widths, while the page is built and laid out. This label answers
// QLabel's own sizes (its hint, its least size, its height for a width) from a document of its own,
// laid out once for each width, and keeps them until its text, format, font, style, margins or sizes
// change. What it worked out for the text it showed just before is kept too: a line that find marks
// and leaves again goes back to that text, and it is not laid out again. Everything else (painting, selection, links, accessibility) is QLabel's own. Main thread.

#include <QLabel>
#include <QSize>
#include <QString>

#include <array>
#include <memory>
#include <optional>

class QTextDocument;

namespace nalto::ui {

class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(QWidget* parent = nullptr);
    ~WrappingLabel() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

    // How many times the label laid its own document out, for tests.
    int layouts() const { return m_layouts; }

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
        int frameWidth = 0;
        QSize minimumSize;
        QMargins contents;
        Qt::TextInteractionFlags interaction;
        QSizePolicy policy;
        bool operator==(const Source&) const = default;
    };
    Source source() const;
    // Forgets what was worked out when what it was worked out for changed.
    void follow() const;
    // Whether QLabel keeps a document for the text (and so this label one of its own).
    bool keepsDocument() const;
    // QLabel's size for a width (-1: its hint's, 0: its narrowest), from the label's own document.
    QSize sizeFor(int width) const;

    struct Answer {
        int width = -1;
        int height = 0;
    };
    // What was worked out for one source.
    struct Worked {
        Source source;
        std::array<Answer, 4> answers;
        std::optional<QSize> hint;
        std::optional<QSize> least;
    };
    mutable Source m_source;
    mutable std::array<Answer, 4> m_answers;
    mutable std::size_t m_next = 0; // the answer the next new width takes
    mutable std::optional<QSize> m_hint;
    mutable std::optional<QSize> m_least;
    mutable std::optional<Worked> m_before; // for the text shown just before, in the same font and style
    mutable std::unique_ptr<QTextDocument> m_document;
    mutable int m_layouts = 0;
};

} // namespace nalto::ui
