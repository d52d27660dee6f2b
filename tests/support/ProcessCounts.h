#pragma once

// What this process holds right now, read from /proc: open descriptors (not
// counting the one used to count them) and threads; -1 when /proc cannot be
// read.
int OpenDescriptorCount();
int ThreadCount();

// The descriptor limit under which exactly `free` descriptors can still be
// opened. The limit bounds the numbers of descriptors, not their count, and
// a process may inherit one far above the rest (a shell's or a CI runner's),
// so the limit is found from the numbers in use; -1 when /proc cannot be read.
long DescriptorLimitLeaving(int free);
