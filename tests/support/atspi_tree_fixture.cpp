// A stand-in meeting app for the accessibility tests: a Qt Widgets window built from a JSON file,
// which Qt publishes on the accessibility bus once the bus asks applications to. Copy the binary
// under the name of the app a test plays ("zoom") so that its process identity is that app's.
//
//   atspi_tree_fixture <tree.json>
//
// The file: {"title", "x", "y", "width", "height", "contentHeight", "children": [node…]}; the children go
// into the main window's content panel, which fills the window, or is `contentHeight` high with nothing
// of the window's beside it.
// A node: {"kind": "panel" | "label" | "button" | "edit" | "slider" | "tabs" | "tabgroup", "name", "description",
// "text" (label, button and edit text), "value" (slider), "x", "y", "width", "height" (relative to the
// parent), "colour" (a background, "#rrggbb"), "children": [node…], "repeat": n (n copies side by side),
// "reportReads": true (see "report-read")}. A "tabgroup" is a panel that
// the bus calls a page tab list, its children published as they are (as Zoom's video tiles are).
// A "tabgroup" is drawn as a video tile: dark grey, with a green ring 6 pixels wide (Zoom's
// speaking highlight) while it is lit.
// The program prints "ready" on standard output once the window is shown and drawn, then takes commands on
// standard input, one a line: "hang <ms>" blocks its event loop (requests go unanswered meanwhile),
// "rename <old name>\t<new name>" renames elements, "describe <old description>\t<new description>"
// describes them anew, "light <description>\ton|off" lights a tile's ring or puts it out (the display
// shows it when the answer comes), "move <x> <y>" moves the window's client area there, "report-read <name|
// description|role>" prints "read" once a client next reads that of an element marked "reportReads",
// "quit" ends it; each is
// answered "ok".

#include <QAccessibleWidget>
#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QSlider>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

const char* const tabGroupProperty = "naltoTabGroup";
const char* const reportReadsProperty = "naltoReportReads";

// Armed by the "report-read <name|description|role>" command: the next time a client reads that of an
// element marked "reportReads", the app prints "read" (before it answers). A test can so act between two
// passes of a client over the tree: the last read of a pass marks its end.
enum class Read { none, name, description, role };
Read reportedRead = Read::none;

void reportRead(Read read)
{
    if (reportedRead != read)
        return;
    reportedRead = Read::none;
    std::printf("read\n");
    std::fflush(stdout);
}

class ReportedAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            reportRead(Read::name);
        else if (t == QAccessible::Description)
            reportRead(Read::description);
        return QAccessibleWidget::text(t);
    }
    QAccessible::Role role() const override
    {
        reportRead(Read::role);
        return QAccessibleWidget::role();
    }
};

QAccessibleInterface* fixtureAccessible(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    const bool tabGroup = widget->property(tabGroupProperty).toBool();
    if (widget->property(reportReadsProperty).toBool())
        return new ReportedAccessible(widget, tabGroup ? QAccessible::PageTabList : QAccessible::Pane);
    if (tabGroup)
        return new QAccessibleWidget(widget, QAccessible::PageTabList);
    return nullptr;
}

// A video tile: dark, with the speaking ring while lit.
class VideoTile : public QWidget {
public:
    using QWidget::QWidget;
    bool lit = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(40, 40, 40));
        if (!lit)
            return;
        constexpr int ring = 6;
        const QColor green(0, 255, 0);
        painter.fillRect(0, 0, width(), ring, green);
        painter.fillRect(0, height() - ring, width(), ring, green);
        painter.fillRect(0, 0, ring, height(), green);
        painter.fillRect(width() - ring, 0, ring, height(), green);
    }
};

// Waits until the display server has taken everything this app sent it (what it drew included).
void syncWithDisplay()
{
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* connection = x11->connection();
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
}

QWidget* makeWidget(const QJsonObject& node, QWidget* parent)
{
    const QString kind = node.value("kind").toString("panel");
    const QString text = node.value("text").toString();
    QWidget* w = nullptr;
    if (kind == u"label")
        w = new QLabel(text, parent);
    else if (kind == u"button")
        w = new QPushButton(text, parent);
    else if (kind == u"edit")
        w = new QLineEdit(text, parent);
    else if (kind == u"slider") {
        auto* slider = new QSlider(Qt::Horizontal, parent);
        slider->setRange(0, 100);
        slider->setValue(node.value("value").toInt());
        w = slider;
    } else if (kind == u"tabs")
        w = new QTabWidget(parent);
    else if (kind == u"tabgroup") {
        w = new VideoTile(parent);
        w->setProperty(tabGroupProperty, true);
    }
    else
        w = new QWidget(parent);
    // Before any name is set: that already asks for the element's accessible side.
    if (node.value("reportReads").toBool())
        w->setProperty(reportReadsProperty, true);
    if (node.contains("colour")) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Window, QColor(node.value("colour").toString()));
        w->setPalette(palette);
        w->setAutoFillBackground(true);
    }
    if (node.contains("name"))
        w->setAccessibleName(node.value("name").toString());
    if (node.contains("description"))
        w->setAccessibleDescription(node.value("description").toString());
    w->setGeometry(node.value("x").toInt(), node.value("y").toInt(), node.value("width").toInt(),
                   node.value("height").toInt());
    return w;
}

void build(const QJsonArray& nodes, QWidget* parent)
{
    for (const QJsonValue& value : nodes) {
        const QJsonObject node = value.toObject();
        const int copies = node.value("repeat").toInt(1);
        for (int i = 0; i < copies; ++i) {
            QWidget* w = makeWidget(node, parent);
            if (copies > 1)
                w->move(w->x() + i * (w->width() + 1), w->y());
            build(node.value("children").toArray(), w);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QAccessible::installFactory(fixtureAccessible);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <tree.json>\n", argv[0]);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const QJsonObject tree = QJsonDocument::fromJson(file.readAll()).object();

    // A main window, as meeting apps show (the bus calls it a frame), around one content panel.
    QMainWindow window;
    auto* content = new QWidget;
    window.setCentralWidget(content);
    if (tree.contains("contentHeight"))
        content->setFixedHeight(tree.value("contentHeight").toInt());
    window.setWindowTitle(tree.value("title").toString());
    window.setGeometry(tree.value("x").toInt(), tree.value("y").toInt(), tree.value("width").toInt(400),
                       tree.value("height").toInt(300));
    build(tree.value("children").toArray(), content);
    window.show();

    QSocketNotifier commands(0, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, &window, [&window, &commands] {
        char buffer[4096];
        const ssize_t n = ::read(0, buffer, sizeof buffer - 1);
        if (n <= 0) { // the test is gone: so is its app
            commands.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        // Each command is acknowledged with "ok" once it took effect (a hang: as it begins).
        const auto acknowledge = [] {
            std::printf("ok\n");
            std::fflush(stdout);
        };
        for (const QString& line : QString::fromUtf8(buffer, n).split(u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(u"hang ")) {
                acknowledge();
                QThread::msleep(line.mid(5).toULong());
            } else if (line == u"quit") {
                acknowledge();
                QCoreApplication::exit(0);
            } else if (line.startsWith(u"describe ")) {
                const QStringList texts = line.mid(9).split(u'\t');
                for (QWidget* w : window.findChildren<QWidget*>())
                    if (texts.size() == 2 && w->accessibleDescription() == texts[0])
                        w->setAccessibleDescription(texts[1]);
                acknowledge();
            } else if (line.startsWith(u"light ")) {
                const QStringList parts = line.mid(6).split(u'\t');
                for (QWidget* w : window.findChildren<QWidget*>())
                    if (auto* tile = dynamic_cast<VideoTile*>(w); tile && parts.size() == 2
                                                                  && tile->accessibleDescription() == parts[0]) {
                        tile->lit = parts[1] == u"on";
                        tile->repaint();
                    }
                QCoreApplication::processEvents();
                syncWithDisplay();
                acknowledge();
            } else if (line.startsWith(u"move ")) {
                const QStringList xy = line.mid(5).split(u' ');
                if (xy.size() == 2) // where the client area goes, the frame around it
                    window.setGeometry(xy[0].toInt(), xy[1].toInt(), window.width(), window.height());
                QCoreApplication::processEvents();
                syncWithDisplay();
                acknowledge();
            } else if (line.startsWith(u"report-read ")) {
                const QString what = line.mid(12);
                reportedRead = what == u"name"          ? Read::name
                               : what == u"description" ? Read::description
                               : what == u"role"        ? Read::role
                                                        : Read::none;
                acknowledge();
            } else if (line.startsWith(u"rename ")) {
                const QStringList names = line.mid(7).split(u'\t');
                for (QWidget* w : window.findChildren<QWidget*>())
                    if (names.size() == 2 && w->accessibleName() == names[0])
                        w->setAccessibleName(names[1]);
                acknowledge();
            }
        }
    });
    // Ready once the window is on the display with its first frame drawn there.
    QTimer::singleShot(0, [&window] {
        QElapsedTimer waited;
        waited.start();
        while (!window.windowHandle()->isExposed() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        window.repaint();
        syncWithDisplay();
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}
