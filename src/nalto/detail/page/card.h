#pragma once
// The frame the meeting page's cards share: a rounded panel over the palette's base with a title row
// (a symbol and the title, an accessory at the trailing edge) above the card's own content.

#include <QFrame>
#include <QString>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace nalto::detail {

class Card : public QFrame {
    Q_OBJECT
public:
    Card(const QString& title, const QString& systemImage, QWidget* parent = nullptr);

    // The content goes here, leading-aligned.
    QVBoxLayout* content() const { return m_content; }
    // Replaces the accessory in the title row's trailing corner (none: no accessory).
    void setAccessory(QWidget* accessory);
    QLabel* titleLabel() const { return m_title; }

private:
    QLabel* m_title = nullptr;
    QHBoxLayout* m_header = nullptr;
    QWidget* m_accessory = nullptr;
    QVBoxLayout* m_content = nullptr;
};

} // namespace nalto::detail
