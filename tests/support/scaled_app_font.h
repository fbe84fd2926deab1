#pragma once
// The application's font at `scale` times its size while it lives: views made meanwhile take it, as
// they do from a desktop set to a larger font.

#include <QApplication>
#include <QFont>

namespace testsupport {

class ScaledAppFont {
public:
    explicit ScaledAppFont(qreal scale) : m_saved(QApplication::font())
    {
        QFont larger = m_saved;
        larger.setPointSizeF(m_saved.pointSizeF() * scale);
        QApplication::setFont(larger);
    }
    ~ScaledAppFont() { QApplication::setFont(m_saved); }
    ScaledAppFont(const ScaledAppFont&) = delete;
    ScaledAppFont& operator=(const ScaledAppFont&) = delete;

private:
    QFont m_saved;
};

} // namespace testsupport
