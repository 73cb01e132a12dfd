// The window hooks: a window that closes takes back what it installed and
// nothing else, and the core's calls are no-ops again.
#include "base/ui.h"

#include <gtest/gtest.h>

static int refreshes, requests;
static void count_refresh(void) { refreshes++; }
static int want_request(uint32_t) { return ++requests; }

TEST(UiHooks, UninstallingPutsBackTheNoOpsOfWhatWasInstalledOnly)
{
    ui_reset();
    refreshes = requests = 0;
    ui_hooks control = {}, io = {};
    control.post_refresh = count_refresh;
    io.io_request = want_request;
    ui_install(&control);
    ui_install(&io);
    ui.post_refresh();
    EXPECT_EQ(ui.io_request(0), 1);

    ui_uninstall(&io);
    EXPECT_EQ(ui.io_request(0), 0) << "the no-op answers that no request was written";
    ui.post_refresh();
    EXPECT_EQ(refreshes, 2) << "the other window's hook stays";
    ui_uninstall(&control);
    ui.post_refresh();
    ui.set_text(UI_SATNAME, "x");
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(requests, 1);
}
