#pragma once

// How commands reach the objects that handle them, free of any toolkit: the
// window routes a command identifier (shell/CommandIds.h) along a chain of
// targets, the active view first, then its document, the frame and the
// application, and the first target that handles it gets it.

// What an update handler may say about a command wherever it is offered
// (menu item, key, tool-bar button).
struct SCommandUI {
    bool enabled = true;
    bool checkable = false; // set together with checked
    bool checked = false;   // a check or radio mark; a pressed tool-bar button
    bool radio = false;     // the mark is a radio mark (one of a group)
    // Why the command is disabled, when the user could not tell (a static
    // text): its prompt says it instead of what the command does, and its
    // tooltip adds it.
    const char* reason = nullptr;
    void SetCheck(bool on) {
        checkable = true;
        checked = on;
    }
    void SetRadio(bool on) {
        SetCheck(on);
        radio = true;
    }
};

class ICommandTarget {
  public:
    virtual ~ICommandTarget() = default;

    // Handles the command and returns true, or returns false to let the next
    // target on the route have it. May throw: the router reports the failure.
    virtual bool OnCommand(int id) = 0;

    // When this target handles id, fills ui (enabled and marks) and returns
    // true; false lets the next target answer. A command that no target on
    // the route answers for is disabled everywhere it is offered.
    virtual bool OnUpdateCommand(int id, SCommandUI& ui) = 0;
};
