// The few ways the core reaches the windows. The GUI installs its functions at
// start-up; without a GUI (tests, tools) every call is a no-op, and a test can
// install fakes to watch what the core asks for.
#pragma once

#include <stdint.h>

// The controls of the control dialog that the core addresses through the hooks
// below (set_text, invalidate_list); the dialog's table uses the same numbers.
enum ui_control {
    UI_EDIT_AZIM = 1006,    // the manual azimuth edit box, whole degrees
    UI_EDIT_ELEV = 1007,    // the manual elevation edit box
    UI_SATNAME = 1008,      // the satellite name label
    UI_STATUS_LIST = 1012,  // the status list view
};

struct ui_hooks {
    // Asks the control dialog to redraw its value labels and the sky plot, later
    // on the user-interface thread (after the tick that asked).
    void (*post_refresh)(void);
    // Sets the text of a control of the control dialog (a label or an edit box);
    // the text is Windows-1250.
    void (*set_text)(int control_id, const char *text);
    // Invalidates the status list view (UI_STATUS_LIST) so that it is redrawn.
    void (*invalidate_list)(void);
    // 1 while the I/O dialog exists.
    int (*io_exists)(void);
    // Hands the control cycle's tick and its tick count to the I/O dialog.
    void (*io_timer)(uint32_t now);
    // Asks the I/O dialog for a request of its own; answers nonzero when it wrote
    // one into kom8b_frame.
    int (*io_request)(uint32_t now);
    // An answer of the I/O dialog's own waits in kom8b_frame: the dialog decodes it.
    void (*io_response)(void);
};

// The hooks in force; never null members (no-ops unless installed).
extern ui_hooks ui;

// Installs the non-null members of `hooks`; the others stay as they are.
void ui_install(const ui_hooks *hooks);
// Puts the no-op back for every non-null member of `hooks` (a window that
// closes passes what it installed); the others stay as they are.
void ui_uninstall(const ui_hooks *hooks);
// Back to all no-ops.
void ui_reset(void);

// Asks the main window to be destroyed before the next event is dispatched,
// which ends the event loop and the program. The control dialog calls it when
// it closes.
void ui_request_destroy(void);
// 1 while a destroy request is pending.
int ui_destroy_requested(void);
// Clears the destroy request; answers 1 when one was pending.
int ui_take_destroy_request(void);
