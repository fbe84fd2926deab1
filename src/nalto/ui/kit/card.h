#pragma once
// The titled frame every card of the meeting page sits in: a header row (the symbol and the title in
// the secondary ink, semibold, then the card's accessory at the right end) above the card's content,
// 10 px apart, inset 14 px, on a rounded fill of the quaternary ink. Holds no state.

#include <QFrame>
#include <QString>

class QLabel;
class QVBoxLayout;

namespace nalto::ui {

// Paints the rounded fill a card sits on over the whole of `widget`: the quaternary ink at `share` of
// its strength, with corners of `radius`. For the card and the page's other panels drawn like one.
void paintCardFill(QWidget& widget, double share, qreal radius);

class Card : public QFrame {
    Q_OBJECT
public:
    // The content and the accessory may be null; the card takes them over.
    Card(const QString& title, const QString& systemImage, QWidget* content, QWidget* accessory = nullptr,
         QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QWidget* content() const { return m_content; }
    QWidget* accessory() const { return m_accessory; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_accessory = nullptr;
};

} // namespace nalto::ui
