#pragma once
// The two shapes every notice in the dashboard takes, a symbol in a tint, a message and the caller's
// controls: `Banner`, a full-width row that stands on its own on a faint rounded background, and
// `CardNotice`, a compact line inside a card whose message wraps instead of being cut. Neither holds
// state or acts: the controls (buttons, a "Why?" link) are the caller's widgets, shown last.

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;

namespace nalto::ui {

// What both shapes share: the message, shown verbatim as plain text and wrapped.
class NoticeRow : public QFrame {
    Q_OBJECT
public:
    QString message() const;
    QLabel* messageLabel() const { return m_message; }

protected:
    NoticeRow(const QString& message, QWidget* parent);

    QLabel* m_message;
};

class Banner : public NoticeRow {
    Q_OBJECT
public:
    // `actions` may be null; the row takes it over.
    Banner(const QString& systemImage, const QColor& tint, const QString& message, QWidget* actions = nullptr,
           QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CardNotice : public NoticeRow {
    Q_OBJECT
public:
    CardNotice(const QString& systemImage, const QColor& tint, const QString& message, QWidget* actions = nullptr,
               QWidget* parent = nullptr);
};

} // namespace nalto::ui
