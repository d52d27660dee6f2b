#pragma once

// What the process as a whole may use. Called by start-up, never by a walk.

// Raises the soft limit of open descriptors to the hard limit. Call once at
// start-up, before any thread starts; a walk works within whatever limit it
// finds, so not calling it costs speed on deep trees, never a wrong sum.
void RaiseOpenFileLimit();

// The processors this process may run on (its CPU affinity set), at least 1.
// The one count of cores used everywhere.
unsigned UsableCores();
