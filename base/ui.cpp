// The core's hooks into the windows, with no-op defaults.
#include "base/ui.h"

// Callers reach the windows through one table of callbacks that starts out as no-ops, so they need
// no null check; a separate flag holds the request to destroy the main window until it is taken.
static void ui_nop(void) {}
static void ui_nop_text(int, const char *) {}
static int ui_no(void) { return 0; }
static void ui_nop_tick(uint32_t) {}
static int ui_no_tick(uint32_t) { return 0; }

// Positional, so the order must match the members of ui_hooks.
static const ui_hooks ui_defaults = {
    ui_nop, ui_nop_text, ui_nop, ui_no, ui_nop_tick, ui_no_tick, ui_nop,
};

ui_hooks ui = ui_defaults;

static int ui_destroy_request;

// Every member that `h` sets takes the one of `from`.
static void ui_put(const ui_hooks *h, const ui_hooks *from)
{
    if (h->post_refresh) ui.post_refresh = from->post_refresh;
    if (h->set_text) ui.set_text = from->set_text;
    if (h->invalidate_list) ui.invalidate_list = from->invalidate_list;
    if (h->io_exists) ui.io_exists = from->io_exists;
    if (h->io_timer) ui.io_timer = from->io_timer;
    if (h->io_request) ui.io_request = from->io_request;
    if (h->io_response) ui.io_response = from->io_response;
}

void ui_install(const ui_hooks *h)
{
    ui_put(h, h);
}

void ui_uninstall(const ui_hooks *h)
{
    // Here `h` only selects members: a hook installed over it since is dropped too.
    ui_put(h, &ui_defaults);
}

void ui_reset(void)
{
    // A pending destroy request survives this.
    ui = ui_defaults;
}

void ui_request_destroy(void)
{
    ui_destroy_request = 1;
}

int ui_destroy_requested(void)
{
    return ui_destroy_request;
}

int ui_take_destroy_request(void)
{
    // Repeated requests collapse into one, so a second take answers 0.
    int was = ui_destroy_request;
    ui_destroy_request = 0;
    return was;
}
