#pragma once
// The frame every step of the setup window shares, and the row of dots that tells where the user is.
// A step is a header (the app's icon or a symbol, a title, a detail line that wraps) over the step's own
// content; a step that does not fill the height sits centred in it. Main thread.

#include "nalto/system/first_run.h"

#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;

namespace nalto::ui {

class StepLayout : public QWidget {
    Q_OBJECT
public:
    static constexpr int appIconSize = 96;
    static constexpr int symbolSize = 40;
    static constexpr int symbolFrame = 50;
    static constexpr int detailWidth = 420;
    static constexpr int headerSpacing = 10;
    static constexpr int headerGap = 24; // between the header and the content

    struct Fields {
        // A symbol of the symbol table, drawn in the accent colour; ignored when `appIcon` is set.
        std::optional<QString> symbol;
        // The app's own icon (`ui::appIcon()`) in place of a symbol.
        bool appIcon = false;
        QString title;
        std::optional<QString> detail;
        // The content takes all the height left; otherwise the step is centred in the height.
        bool fills = false;
    };

    // Takes `content` (none: the header alone).
    StepLayout(Fields fields, QWidget* content, QWidget* parent = nullptr);

    const Fields& fields() const { return m_fields; }
    // The icon or symbol; none when the step shows no image (or the icon theme has no app icon).
    QLabel* image() const { return m_image; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; } // none without a detail
    QWidget* content() const { return m_content; }

    // Text centred line by line at most `width` wide, wrapping onto as many lines as it needs.
    static QLabel* centredText(const QString& text, int width, QWidget* parent);
    // A row that centres `widget`: as wide as the row lets it be (up to its maximum width) when
    // `widens`, else as wide as it asks. A wrapping text in it gets the height of its lines at the
    // width it is given.
    static QHBoxLayout* centredRow(QWidget* widget, bool widens);

private:
    Fields m_fields;
    QLabel* m_image = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
    QWidget* m_content = nullptr;
};

// Five dots 6 px wide and 6 px apart, the current step's in the accent colour. To assistive technology
// the row is one element, "Step N of 5", with nothing inside it.
class StepDots : public QWidget {
    Q_OBJECT
public:
    static constexpr int dotSize = 6;
    static constexpr int spacing = 6;

    explicit StepDots(FirstRun::Step current, QWidget* parent = nullptr);

    FirstRun::Step current() const { return m_current; }
    void setCurrent(FirstRun::Step current);
    // "Step 1 of 5" … "Step 5 of 5".
    static QString accessibleText(FirstRun::Step step);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FirstRun::Step m_current;
};

} // namespace nalto::ui
