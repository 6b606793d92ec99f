#pragma once
// Marks an entry point of a deliverable: C linkage and default visibility. Which of these
// symbols a deliverable really exports is decided by its version script (the .exports lists);
// everything else stays hidden.
#define THELVANE_EXPORT extern "C" __attribute__((visibility("default")))
