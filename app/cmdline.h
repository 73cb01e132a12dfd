// The command line: options /C /H /T /P and /D /S /R, read into the start-up settings.
#pragma once

// Parses `line` (the options separated by spaces) into settings.port,
// .hysteresis, .safe_timeout, .journal_folder, .device, .socket_path and .rotctl,
// logging one MAIN: line per fault. First sets the port to 2 and the three
// texts to empty; the hysteresis and the timeout are left alone unless given.
// Answers 0 at the first option whose value is not a number, is out of range
// or is longer than its setting holds (the settings read so far stay); an
// invalid character is logged, skipped and does not fail. A null line is empty.
int cmdline_parse(const char *line);
