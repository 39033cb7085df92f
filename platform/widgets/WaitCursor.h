#pragma once

// The hourglass for the time of a long operation (a query, a walk over the
// checked rows); restored however the operation ends.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
