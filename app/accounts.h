// The account commands of the station page's users file:
//   zendro --passwd NAME [--role operator|viewer] [--users FILE]
//   zendro --delete-user NAME [--users FILE]
// The password is read from the terminal without echo, or as one line from
// standard input when that is no terminal.
#pragma once

#include <stdio.h>

// When argv[1..] is an account command: carries it out, writes what happened
// to `out` (a fault to `err`), sets *exit_code (0 done, 1 refused) and answers 1.
// Answers 0 for any other command line, doing nothing.
int accounts_run(int argc, char **argv, FILE *in, FILE *out, FILE *err, int *exit_code);
