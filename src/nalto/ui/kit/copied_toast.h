#pragma once
// The confirmation after a copy: a capsule 12 px above the bottom edge of its host (the dashboard
// window), or centred on a part of it that holds no control (the menu-bar panel's status header, since
// the panel's bottom edge is its footer's buttons), that reads "<what> copied" beside a check mark while
// the dashboard state holds a copied text. It fades and slides in from below and out again; the text
// and its timing belong to the state, the toast has no timer of its own beyond its animation.

#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

namespace nalto::ui {

class DashboardState;

class CopiedToast : public QWidget {
    Q_OBJECT
public:
    // Lies over `host` (as its child) for as long as the host lives; centred on `over` (a widget inside
    // the host) when one is given, else above the host's bottom edge.
    CopiedToast(DashboardState& state, QWidget* host, QWidget* over = nullptr);

    static constexpr int bottomMargin = 12;
    static constexpr int animationMs = 200;

    // "Link copied"; empty while nothing is shown.
    QString label() const;
    // Fully shown or fully gone: no animation running.
    bool isSettled() const;
    // The capsule's place in the host (the widget's own rect leaves room for the shadow around it).
    QRect capsuleGeometry() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override;

private:
    void follow();
    void place();

    DashboardState& m_state;
    QPointer<QWidget> m_over;
    QString m_text;   // kept while fading out
    bool m_wanted = false;
    QVariantAnimation m_progress; // 0 gone, 1 shown
};

} // namespace nalto::ui
