#include "nalto/ui/kit/app_activation.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace nalto::ui {

namespace {

// Windows the user works in: not menus, tool tips and the like, which come and go by themselves.
bool isOrdinaryWindow(const QWidget* widget)
{
    if (!widget || !widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen && type != Qt::Desktop;
}

bool shownWindow(const QWidget* widget)
{
    return isOrdinaryWindow(widget) && widget->isVisible();
}

// Whether `dialog` was opened over `window`: a window among its parents.
bool isOver(const QWidget* dialog, const QWidget* window)
{
    for (const QWidget* parent = dialog->parentWidget(); parent; parent = parent->window()->parentWidget())
        if (parent->window() == window)
            return true;
    return false;
}

// The modal dialog that takes input away from `window`, if one is shown.
QWidget* blockingDialog(const QWidget* window)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == window || !modal->isVisible())
        return nullptr;
    if (modal->windowModality() == Qt::ApplicationModal || isOver(modal, window))
        return modal;
    return nullptr;
}

QPointer<QWidget>& lastFront()
{
    static QPointer<QWidget> front;
    return front;
}

QWidget* widgetFor(const QWindow* window)
{
    if (!window)
        return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == window)
            return widget;
    return nullptr;
}

// The window the focus goes to becomes the front one, also when the user chose it.
void followFocus()
{
    static QPointer<QCoreApplication> followed;
    if (!qApp || followed == qApp)
        return;
    followed = qApp;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* focused) {
        QWidget* widget = widgetFor(focused);
        if (isOrdinaryWindow(widget))
            lastFront() = widget;
    });
}

} // namespace

QWidget* frontWindow()
{
    QWidget* front = lastFront();
    if (!shownWindow(front))
        front = QApplication::activeWindow();
    if (!shownWindow(front)) {
        front = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (shownWindow(widget)) {
                front = widget;
                break;
            }
    }
    if (!front)
        return nullptr;
    if (QWidget* modal = blockingDialog(front))
        return modal;
    return front;
}

void bringForward(QWidget& window)
{
    followFocus();
    if (window.isMinimized())
        window.showNormal();
    else
        window.show();
    window.raise();
    // A sheet opened before its window was shown, or while another window was in front, lies under
    // the window just raised.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != &window && shownWindow(widget) && isOver(widget, &window))
            widget->raise();
    QWidget* focus = &window;
    if (QWidget* modal = blockingDialog(&window)) {
        modal->raise();
        focus = modal;
    }
    focus->activateWindow();
    lastFront() = focus;
}

void activateApplication()
{
    followFocus();
    QWidget* front = frontWindow();
    if (!front)
        return;
    front->raise();
    front->activateWindow();
    lastFront() = front;
}

} // namespace nalto::ui
