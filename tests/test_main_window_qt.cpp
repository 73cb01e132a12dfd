// The main window: its menu and accelerators, the posted command 104, and every
// way the message loop ends (the destroy request, File > Exit, a signal).
#include "app/main_window_qt.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/startup.h"
#include "base/station.h"
#include "base/ui.h"
#include "tests/scratch_folder.h"

// What the fake control dialog does while it "runs".
enum dialog_behaviour {
    DIALOG_CLOSES,         // ends at once and asks for the window to be destroyed, as the real one does
    DIALOG_WAITS,          // runs a loop of its own until something ends it
    DIALOG_RETURNS,        // ends at once and leaves the program running
};

// State shared by the fixture, the tests and fake_dialog, a plain function that can carry no data
// of its own. SetUp resets it for each test. With DIALOG_WAITS, during must be set, because it is
// called without a null check.
static struct {
    dialog_behaviour behaviour;
    int runs;
    QWidget *owner;
    int (*during)(void);  // called once the fake dialog's loop runs
} fake;

static int fake_dialog(QWidget *owner)
{
    // Counted before the behaviour is looked at, so a run shows up however the dialog ends.
    fake.runs++;
    fake.owner = owner;
    if (fake.behaviour == DIALOG_CLOSES)
        ui_request_destroy();
    if (fake.behaviour != DIALOG_WAITS)
        return 2;
    QEventLoop loop;
    // The zero timer can fire only once loop.exec() is processing events. Called directly here,
    // the action would come before there is a running loop for it to end.
    QTimer::singleShot(0, [] { fake.during(); });
    loop.exec();
    return 2;
}

class MainWindowTest : public testing::Test {
protected:
    char dir[64] = "/tmp/zendro-mainwindow-XXXXXX";
    std::string socket;
    QMainWindow *w = nullptr;

    void SetUp() override
    {
        ASSERT_FALSE(scratch_open(dir).empty());
        station_reset();
        startup_reset();
        socket = std::string(dir) + "/track.sock";
        // The path has to be set before main_window_create(), which makes the socket there.
        snprintf(settings.socket_path, sizeof settings.socket_path, "%s", socket.c_str());
        fake = {DIALOG_CLOSES, 0, nullptr, nullptr};
        main_window_set_dialog(fake_dialog);
        w = main_window_create();
        ASSERT_NE(w, nullptr);
    }
    void TearDown() override
    {
        // The window goes before the folder, since its socket lies inside.
        main_window_close();
        main_window_set_dialog(nullptr);
        scratch_close(dir);
    }
    // Runs the loop as start-up does, with a guard that ends a hung loop with 99.
    int exec()
    {
        // A local timer, so returning from here destroys it and it cannot end the loop of a later
        // case. QCoreApplication::exit() also ends nested loops, the fake dialog's included, and
        // 99 then fails the callers' check for 0.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(10000);
        return main_window_exec(w);
    }
    // Texts are matched whole, with the & that marks the mnemonic: "Exit" would not find "E&xit".
    // Gives null if the menu or the item is absent.
    static QAction *item(QMainWindow *w, const QString &menu, const QString &text)
    {
        for (QAction *m : w->menuBar()->actions())
            if (m->text() == menu && m->menu())
                for (QAction *a : m->menu()->actions())
                    if (a->text() == text)
                        return a;
        return nullptr;
    }
};

TEST_F(MainWindowTest, TitleMenuAndAccelerators)
{
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Velkor-rotator-controller"));
    EXPECT_FALSE(w->windowIcon().isNull());
    QStringList menus;
    for (QAction *m : w->menuBar()->actions())
        menus << m->text();
    EXPECT_EQ(menus, QStringList({"&File", "&Help"}));
    ASSERT_NE(item(w, "&File", "E&xit"), nullptr);
    ASSERT_NE(item(w, "&Help", "&About ..."), nullptr);
}

TEST_F(MainWindowTest, TheMenuItemsGiveTheirCommands)
{
    // The default, DIALOG_CLOSES, would ask for the window's destruction during the first About.
    // trigger() runs the handler before it returns, so the results can be checked without a
    // message loop.
    fake.behaviour = DIALOG_RETURNS;
    item(w, "&Help", "&About ...")->trigger();
    EXPECT_EQ(fake.runs, 1);
    EXPECT_EQ(main_window_destroyed(), 0);
    item(w, "&File", "E&xit")->trigger();
    EXPECT_EQ(main_window_destroyed(), 1);
    item(w, "&Help", "&About ...")->trigger();
    EXPECT_EQ(fake.runs, 1);  // a destroyed window opens nothing
}

TEST_F(MainWindowTest, ThePostedCommandRunsTheDialogAndItsCloseEndsTheLoop)
{
    // The test gives no command itself: the one run counted below comes from running the loop.
    EXPECT_EQ(exec(), 0);
    EXPECT_EQ(fake.runs, 1);
    EXPECT_EQ(fake.owner, w);
    EXPECT_EQ(main_window_destroyed(), 1);
    EXPECT_EQ(ui_destroy_requested(), 0);  // taken by the loop
    EXPECT_TRUE(w->isMinimized() || !w->isVisible());
}

TEST_F(MainWindowTest, EveryWayOfEndingARunningDialogEndsTheLoopWithCode0)
{
    struct {
        const char *name;
        int (*during)(void);
    } cases[] = {
        {"File > Exit", [] {
             main_window_command(MAIN_COMMAND_EXIT);
             return 0;
         }},
        {"the destroy request", [] {
             ui_request_destroy();
             QTimer::singleShot(0, [] {});  // any later event
             return 0;
         }},
        {"SIGTERM", [] { return raise(SIGTERM); }},
        {"SIGINT", [] { return raise(SIGINT); }},
        {"Help > About while running is ignored, then Exit", [] {
             main_window_command(MAIN_COMMAND_ABOUT);
             main_window_command(MAIN_COMMAND_EXIT);
             return 0;
         }},
    };
    // Without the handlers, raise() in the signal cases would kill the test program by the default
    // action.
    ASSERT_EQ(startup_catch_signals(), 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case leaves its window destroyed, so the next needs a new one, and w must follow
        // because exec() uses it.
        main_window_close();
        w = main_window_create();
        // Puts runs back to 0. In the About case a second dialog would make it 2, so the check for
        // 1 proves the command was ignored.
        fake = {DIALOG_WAITS, 0, nullptr, c.during};
        EXPECT_EQ(exec(), 0);
        EXPECT_EQ(fake.runs, 1);
        EXPECT_EQ(main_window_destroyed(), 1);
    }
}

TEST_F(MainWindowTest, OtherCommandsDoNothing)
{
    main_window_command(0);
    main_window_command(106);
    EXPECT_EQ(fake.runs, 0);
    EXPECT_EQ(main_window_destroyed(), 0);
}

TEST_F(MainWindowTest, TheTrackingSocketLivesAsLongAsTheWindow)
{
    struct stat st;
    ASSERT_EQ(stat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    main_window_close();
    EXPECT_NE(stat(socket.c_str(), &st), 0);
    w = main_window_create();  // for TearDown
}

TEST_F(MainWindowTest, TheAboutAcceleratorOpensTheDialog)
{
    // The window must outlive all the key presses below, so the dialog may not request its
    // destruction.
    fake.behaviour = DIALOG_RETURNS;
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    // The rule the rows check: slash or question mark with Alt opens the dialog, Shift makes no
    // difference, and Control or a missing Alt prevents it.
    struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int opens;
    } cases[] = {
        {Qt::Key_Slash, Qt::AltModifier, 1},
        {Qt::Key_Question, Qt::AltModifier, 1},
        {Qt::Key_Question, Qt::AltModifier | Qt::ShiftModifier, 1},  // '?' typed with Shift
        {Qt::Key_Slash, Qt::AltModifier | Qt::ShiftModifier, 1},
        {Qt::Key_Slash, Qt::NoModifier, 0},
        {Qt::Key_Question, Qt::ControlModifier, 0},
        {Qt::Key_Slash, Qt::AltModifier | Qt::ControlModifier, 0},
        {Qt::Key_A, Qt::AltModifier, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.mods).toString().toStdString());
        // runs adds up over the rows, so each is judged by its difference: the first four take it
        // from 0 to 4, and the fifth must leave it at 4.
        int before = fake.runs;
        QTest::keyClick(w, c.key, c.mods);
        EXPECT_EQ(fake.runs - before, c.opens);
    }
}
