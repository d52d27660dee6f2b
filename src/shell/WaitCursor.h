#pragma once

// The wait cursor over the whole application while an object lives. Nestable:
// each object adds one level and its end removes exactly that level, so the
// normal cursor comes back when the outermost ends. UI thread only.
class CWaitCursor {
  public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

// The same levels for callers whose begin and end are separate steps (the
// refresh begins the cursor when it starts and ends it when its listing is
// shown). Every BeginWaitCursor needs exactly one EndWaitCursor; an extra
// EndWaitCursor does nothing.
void BeginWaitCursor();
void EndWaitCursor();
