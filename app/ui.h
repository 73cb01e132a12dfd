// The few ways the core reaches the windows. The GUI installs its functions at
// start-up; without a GUI (tests, tools) every call is a no-op, and a test can
// install fakes to watch what the core asks for.
#pragma once

#include <stdint.h>

// Private window messages, numbered as the resource script numbers them.
enum {
    WM_STATE_REFRESH = 5120,  // to the control dialog: redraw the value labels and the sky plot
    WM_IO_RESPONSE = 6024,    // to the I/O dialog: a response of its own is in kom8b_frame
    WM_IO_REQUEST = 6025,     // to the I/O dialog: write a request of your own if you have one
};

struct ui_hooks {
    // Posts WM_STATE_REFRESH to the control dialog (handled later on the UI thread).
    void (*post_refresh)(void);
    // Sets the text of a control of the control dialog (a label or an edit box);
    // the text is Windows-1250.
    void (*set_text)(int control_id, const char *text);
    // Invalidates the status list view 1012 so that it is redrawn.
    void (*invalidate_list)(void);
    // 1 while the I/O dialog exists.
    int (*io_exists)(void);
    // Forwards the tick to the I/O dialog (WM_TIMER with wParam 0, lParam now).
    void (*io_timer)(uint32_t now);
    // WM_IO_REQUEST: answers nonzero when the I/O dialog wrote a request into kom8b_frame.
    int (*io_request)(uint32_t now);
    // WM_IO_RESPONSE: the I/O dialog decodes the response waiting in kom8b_frame.
    void (*io_response)(void);
};

// The hooks in force; never null members (no-ops unless installed).
extern ui_hooks ui;

// Installs the non-null members of `hooks`; the others stay as they are.
void ui_install(const ui_hooks *hooks);
// Back to all no-ops.
void ui_reset(void);
