// The least a window costs: a Qt program that shows one frameless, empty
// window of the main window's size and ends once it has been painted. Prints
// "painted" then. bench_window times it beside the desktop program.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.resize(798, 588);
    FirstPaint painted;
    window.installEventFilter(&painted);
    window.show();
    application.exec();
    std::printf("painted\n");
    std::fflush(stdout);
    return 0;
}
