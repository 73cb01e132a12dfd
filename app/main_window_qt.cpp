// The main window's Qt layer: the minimised top-level window with its menu, the
// queued command 104 that runs the control dialog, the tracking socket and the
// signal pipe watched through the shared loop glue, and the event loop that
// destroys the window when the destroy request is set. It is the entry point
// of the window module that the console loads when it runs with a window.
#include "app/main_window_qt.h"

#include <locale.h>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <unistd.h>

#include "app/loop_qtcore.h"
#include "app/startup.h"
#include "base/ui.h"
#include "app/window_module.h"
#include "console/control_dialog_qt.h"

static void main_window_init_resources(void)
{
    Q_INIT_RESOURCE(app);
}

static int main_window_accelerator(QObject *receiver, QEvent *event);

// Checks the destroy request before every event of the thread is delivered,
// and then offers the event to the keyboard shortcuts.
class DestroyRequestFilter : public QObject {
public:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (ui_take_destroy_request())
            main_window_command(MAIN_COMMAND_EXIT);
        return main_window_accelerator(receiver, event);
    }
};

static struct {
    QPointer<QMainWindow> window;
    DestroyRequestFilter *filter;
    int (*run_dialog)(QWidget *owner);
    int dialog_running;
    int destroyed;
} mw = {nullptr, nullptr, nullptr, 0, 1};

void main_window_set_dialog(int (*run)(QWidget *owner))
{
    mw.run_dialog = run;
}

int main_window_destroyed(void)
{
    return mw.destroyed;
}

static void main_window_run_dialog(void)
{
    if (mw.dialog_running || mw.destroyed)
        return;
    mw.dialog_running = 1;
    (mw.run_dialog ? mw.run_dialog : control_dialog_run)(mw.window);
    mw.dialog_running = 0;
    // The dialog sets the destroy request as it ends; make sure an event follows
    // so that the filter sees it even when nothing else happens.
    QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);
}

// Destroying the window ends every loop of the thread with exit code 0. The
// object itself is deleted after the loop, since a command may arrive while
// a handler of the window is still on the stack.
static void main_window_destroy(void)
{
    if (mw.destroyed)
        return;
    mw.destroyed = 1;
    loop_pause();
    if (mw.window)
        mw.window->hide();
    QCoreApplication::exit(0);
}

void main_window_command(int id)
{
    if (id == MAIN_COMMAND_ABOUT)
        main_window_run_dialog();
    else if (id == MAIN_COMMAND_EXIT)
        main_window_destroy();
}

static void main_window_add_menu(QMainWindow *w)
{
    QMenu *file = w->menuBar()->addMenu(QStringLiteral("&File"));
    QAction *exit = file->addAction(QStringLiteral("E&xit"));
    QObject::connect(exit, &QAction::triggered, [] { main_window_command(MAIN_COMMAND_EXIT); });

    QMenu *help = w->menuBar()->addMenu(QStringLiteral("&Help"));
    QAction *about = help->addAction(QStringLiteral("&About ..."));
    QObject::connect(about, &QAction::triggered, [] { main_window_command(MAIN_COMMAND_ABOUT); });
}

// The keyboard shortcuts: Alt with the character '?' or '/'. They are characters,
// not keys: whatever Shift it takes to type them on the operator's keyboard
// does not matter, so Shift is ignored rather than matched.
static int main_window_accelerator(QObject *receiver, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !mw.window || !receiver->isWidgetType())
        return 0;
    if (static_cast<QWidget *>(receiver)->window() != mw.window)
        return 0;
    auto *key = static_cast<QKeyEvent *>(event);
    Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (mods != Qt::AltModifier || (key->key() != Qt::Key_Question && key->key() != Qt::Key_Slash))
        return 0;
    main_window_command(MAIN_COMMAND_ABOUT);
    return 1;
}

// SIGTERM and SIGINT end the program as File > Exit does.
static void main_window_signal_end(void)
{
    main_window_command(MAIN_COMMAND_EXIT);
}

QMainWindow *main_window_create(void)
{
    main_window_init_resources();
    QMainWindow *w = new QMainWindow;
    w->setWindowTitle(QStringLiteral("Velkor-rotator-controller"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/%1.png").arg(MAIN_ICON));
    icon.addFile(QStringLiteral(":/%1.png").arg(MAIN_SMALL_ICON));
    w->setWindowIcon(icon);
    main_window_add_menu(w);
    mw.window = w;
    mw.destroyed = 0;
    mw.dialog_running = 0;
    loop_watch(main_window_signal_end);
    if (!mw.filter) {
        mw.filter = new DestroyRequestFilter;
        qApp->installEventFilter(mw.filter);
    }
    return w;
}

void main_window_close(void)
{
    loop_unwatch();
    mw.destroyed = 1;
    delete mw.window.data();
    if (mw.filter) {
        qApp->removeEventFilter(mw.filter);
        delete mw.filter;
        mw.filter = nullptr;
    }
}

// The toolkit ends the process when it cannot reach a display. That is the
// start-up failure of a window that cannot be created: log it and end in order.
static QtMessageHandler main_window_previous_handler;

static void main_window_toolkit_message(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (main_window_previous_handler)
        main_window_previous_handler(type, context, text);
    if (type == QtFatalMsg) {
        startup_window_failed();
        startup_end(0);
        _exit(0);
    }
}

int main_window_exec(QMainWindow *w)
{
    w->showMinimized();
    QMetaObject::invokeMethod(w, [] { main_window_command(MAIN_COMMAND_ABOUT); }, Qt::QueuedConnection);
    return main_window_destroyed() ? 0 : QCoreApplication::exec();
}

int main_window_run(void)
{
    static int argc = 1;
    static char name[] = "zendro";
    static char *argv[] = {name, nullptr};
    main_window_previous_handler = qInstallMessageHandler(main_window_toolkit_message);
    QApplication app(argc, argv);
    // The toolkit adopts the operator's locale for the C library too; under a
    // Czech one every "%.1f" of the labels, pages and log would print a decimal
    // comma. The station's texts always use a point.
    setlocale(LC_NUMERIC, "C");
    qInstallMessageHandler(main_window_previous_handler);
    app.setQuitOnLastWindowClosed(false);
    QMainWindow *w = main_window_create();
    if (!w) {
        startup_window_failed();
        return 0;
    }
    int code = main_window_exec(w);
    main_window_close();
    return code;
}

extern "C" __attribute__((visibility("default"))) int zendro_window_run(void)
{
    return main_window_run();
}
