// The network rotator server on the toolkit's event loop: the listener and
// each client watched with socket notifiers (QtCore only, so that the console
// runs it the same with or without its windows).
#pragma once

// Watches the server's listener, when start-up opened one, and from then on
// every client it accepts. Call once a QCoreApplication exists.
void rotctl_qt_attach(void);
// Stops watching; the server itself is closed by shutdown.
void rotctl_qt_detach(void);
