// Linked into every test program: before any test runs, the user's and the
// machine's configuration folders are pointed at a place that does not exist,
// so a console or reader under test finds only the files its test gives it and
// never the operator's ~/.config/zendro or the machine's /etc/zendro. A test
// that needs those folders sets the variables again for its own child.
#include <stdlib.h>

static int config_folders_test_env = [] {
    setenv("XDG_CONFIG_HOME", ZENDRO_BUILD_DIR "/no-config", 1);
    setenv("ZENDRO_SYSTEM_CONFIG_DIR", ZENDRO_BUILD_DIR "/no-config", 1);
    return 1;
}();
