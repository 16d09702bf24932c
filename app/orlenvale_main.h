// The program: command line, start-up in one of four run modes, the run, the snapshots and the exit code.
#pragma once

// Exit codes: 0 normal end (also at the instruction limit), 1 a command-line or start-up failure, a failed
// snapshot or a differential run that did not end matched, 64 the front end's return-to-launcher action.
int Orlenvale_main(int argc, char** argv);
