#include "nalto/dashboard/app_activation.h"

#include <QApplication>
#include <QWidget>

namespace nalto::dashboard {

void activateApplication()
{
    QWidget* focus = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
            continue;
        window->raise();
        if (!focus || window == QApplication::activeWindow())
            focus = window;
    }
    if (focus)
        focus->activateWindow();
}

} // namespace nalto::dashboard
