#pragma once

// Reads how the main window is laid out, for the profile, and lays a window
// out as a profile says: its place and size, the tree pane and its width,
// the treemap and its height, the list's column widths. Whatever the profile
// holds is fitted to the screens there are first, so a damaged or hostile
// profile (a negative size, a place off every screen, a width of 10^9) never
// yields a window nobody can see or reach.

#include "shell/Profile.h"

class CMainFrame;
class QRect;

class CFrameLayout {
  public:
    // The smallest window a layout makes.
    static constexpr int kMinWidth = 320;
    static constexpr int kMinHeight = 240;

    // What frame looks like now (the measure aside: the document's).
    static SFrameLayout Capture(const CMainFrame& frame);

    // Before the window is shown: its place and size, the column widths
    // and the tree pane's width. (Whether the treemap is shown is the
    // profile's Treemap, which the application applies.)
    static void RestoreWindow(CMainFrame& frame, const SFrameLayout& layout);
    // Once it is shown and laid out: maximized when it was, the tree pane
    // opened to its width and the treemap's height.
    static void RestorePanes(CMainFrame& frame, const SFrameLayout& layout);

    // Where a window now at current (its frame's top left and its client
    // size) goes for layout: the size stored, fitted to the available area
    // of the screen it lands on (the primary one when it lands on none),
    // and the place stored unless less than kMinShown pixels each way of
    // the window would be on any screen, in which case it keeps current's
    // place moved onto that screen; either way its top edge, where it is
    // taken hold of, stays on the screen. What is not stored is current's.
    static QRect FittedRect(const SFrameLayout& layout, const QRect& current);
    static constexpr int kMinShown = 100;
};
