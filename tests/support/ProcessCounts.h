#pragma once

// What this process holds right now, read from /proc: open descriptors (not
// counting the one used to count them) and threads; -1 when /proc cannot be
// read.
int OpenDescriptorCount();
int ThreadCount();
