// The control dialog in-process against the rcu2sim program: the real link
// thread on a pseudo-terminal, a tap in the middle that records what the
// console puts on the wire, and the simulator's values read back from the
// dialog's labels and status list.
#include <QAbstractItemModel>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/log.h"
#include "base/station.h"
#include "base/ui.h"
#include "console/control_dialog_qt.h"
#include "link/kom8b.h"
#include "link/serial_link.h"
#include "tests/qt_wait.h"
#include "tests/rcu2sim_child.h"
#include "tests/scratch_folder.h"

namespace {

// Copies bytes both ways between the console's pseudo-terminal and the
// simulator's, keeping what the console sent.
struct tap {
    // The tap keeps console_slave open itself, so the master end, console_side, sees no hang-up
    // while the link thread has the device closed. A value of -1 marks a descriptor that was not
    // opened, which TearDown skips.
    int console_side = -1, console_slave = -1, sim_side = -1;
    std::string console_path;
    std::thread thread;
    std::atomic<int> stop{0};
    std::mutex lock;
    std::vector<uint8_t> sent;

    static void copy(int from, int to, std::vector<uint8_t> *keep, std::mutex *lock)
    {
        uint8_t buf[512];
        ssize_t n = read(from, buf, sizeof buf);
        if (n <= 0)
            return;
        // Recorded before it is forwarded, so a request is already in `sent` by the time the
        // simulator can answer it, and a test that has seen the answer finds the request in
        // bytes(). The other direction passes null and is not kept.
        if (keep) {
            std::lock_guard<std::mutex> g(*lock);
            keep->insert(keep->end(), buf, buf + n);
        }
        ssize_t off = 0;
        while (off < n) {
            ssize_t w = write(to, buf + off, (size_t)(n - off));
            if (w <= 0)
                return;
            off += w;
        }
    }

    void run()
    {
        while (!stop.load()) {
            struct pollfd p[2] = {{console_side, POLLIN, 0}, {sim_side, POLLIN, 0}};
            // The 10 ms timeout bounds how long a quiet line can keep the loop from seeing `stop`,
            // and with it the join in TearDown.
            if (poll(p, 2, 10) <= 0)
                continue;
            if (p[0].revents & POLLIN)
                copy(console_side, sim_side, &sent, &lock);
            if (p[1].revents & POLLIN)
                copy(sim_side, console_side, nullptr, nullptr);
            // poll returns at once for as long as a side is hung up, so this pause keeps the loop
            // from spinning.
            if ((p[0].revents | p[1].revents) & (POLLHUP | POLLERR))
                usleep(1000);
        }
    }

    std::vector<uint8_t> bytes()
    {
        std::lock_guard<std::mutex> g(lock);
        return sent;
    }
};

class ConsoleIntegration : public ::testing::Test {
protected:
    char dir[64];
    rcu2sim_child sim;
    tap t;
    QDialog *dialog = nullptr;

    // The order matters: the tap forwards to the descriptor start_sim opened, and the link thread
    // opens the path start_tap made. A failed ASSERT leaves early with `dialog` still null; gtest
    // calls TearDown all the same, which therefore has to cope with a half-built fixture.
    void SetUp() override
    {
        snprintf(dir, sizeof dir, "/tmp/test_console_integration.XXXXXX");
        ASSERT_FALSE(scratch_open(dir).empty());
        station_reset();
        kom8b_reset_all();
        ui_reset();
        settings.safe_timeout = 30;
        ASSERT_EQ(access(rcu2sim_program, X_OK), 0) << "build rcu2sim first: " << rcu2sim_program;
        ASSERT_TRUE(start_sim());
        ASSERT_TRUE(start_tap());
        kom8b_set_address(KOM8B_CONSOLE_ADDRESS);
        link_set_device(t.console_path.c_str());
        ASSERT_EQ(link_start(), 1);
        dialog = control_dialog_create(nullptr);
        dialog->show();
    }

    // Users go before what they use: the window, the link thread, then the tap, whose thread is
    // joined before its descriptors are closed so that it cannot poll a closed or reused number.
    void TearDown() override
    {
        if (dialog) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            delete dialog;
        }
        link_stop();
        ui_reset();
        t.stop = 1;
        if (t.thread.joinable())
            t.thread.join();
        for (int fd : {t.console_side, t.console_slave, t.sim_side})
            if (fd >= 0)
                close(fd);
        rcu2sim_stop(&sim);
        scratch_close(dir);
    }

    int start_sim()
    {
        if (!rcu2sim_start(&sim))
            return 0;
        t.sim_side = open(sim.line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (t.sim_side < 0)
            return 0;
        rcu2sim_make_raw(t.sim_side);
        return 1;
    }

    int start_tap()
    {
        char name[256];
        if (openpty(&t.console_side, &t.console_slave, name, nullptr, nullptr) != 0)
            return 0;
        // Raw mode keeps the terminal layer from echoing the binary frames or translating bytes in
        // them.
        rcu2sim_make_raw(t.console_slave);
        fcntl(t.console_side, F_SETFL, O_NONBLOCK);
        t.console_path = name;
        // Started last, because run() uses both descriptors from its first pass on.
        t.thread = std::thread([this] { t.run(); });
        return 1;
    }


    QString label(int id)
    {
        // The widgets carry their numeric id as object name. A missing label yields a text with
        // the id, so a failed comparison names it.
        QLabel *l = dialog->findChild<QLabel *>(QString::number(id));
        return l ? l->text() : QString("(no label %1)").arg(id);
    }
};

TEST_F(ConsoleIntegration, StatusFirstThenTheSimulatorsValuesReachTheWindow)
{
    ASSERT_TRUE(qt_wait_for([] { return station.link.status_valid == 1; }, 5000)) << "no status block collected";
    std::vector<uint8_t> wire = t.bytes();
    ASSERT_GE(wire.size(), 13u);
    // The first request on the wire: status, command 105, to the RCU2.
    const uint8_t status[13] = {0x3C, 0x01, 0x69, 0, 0, 0, 0, 0, 0, 0, 0, 0x6A, 0x3E};
    // The checksum 0x6A is 0x01 + 0x69, the eight data bytes being zero; 0x3C and 0x3E are the '<'
    // and '>' around a short frame.
    EXPECT_EQ(std::vector<uint8_t>(wire.begin(), wire.begin() + 13), std::vector<uint8_t>(status, status + 13));

    // The labels show the simulator's measurements, and the list its weather.
    ASSERT_TRUE(qt_wait_for([this] { return label(2043) != QString::fromUtf8("není k dispozici"); }, 2000));
    QTreeView *list = dialog->findChild<QTreeView *>("1012");
    ASSERT_NE(list, nullptr);
    QString temperature = list->model()->index(1, 1).data().toString();
    EXPECT_NE(temperature, QString::fromUtf8("není k dispozici"));
    EXPECT_TRUE(temperature.endsWith(QString::fromUtf8(" °"))) << temperature.toStdString();

    // A manual target typed into the window reaches the simulator, which
    // reports it back as its wanted position.
    QLineEdit *a = dialog->findChild<QLineEdit *>("1006");
    ASSERT_NE(a, nullptr);
    a->setText("100");
    QTest::keyClick(a, Qt::Key_Return);
    EXPECT_TRUE(qt_wait_for([this] { return label(2004) == QString::fromUtf8("100.0 °"); }, 3000))
        << label(2004).toStdString();
    // With no give-up and no restart, the values checked above came over one unbroken link.
    EXPECT_EQ(station.link.timeouts, 0u);
    EXPECT_EQ(station.link.restarts, 0u);
    EXPECT_GT(station.link.responses_received, 5u);
}

}  // namespace
