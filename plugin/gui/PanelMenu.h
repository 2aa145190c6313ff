#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace korvane::gui
{
/** The window scales offered, in percent of the picture's size. */
constexpr std::array<int, 5> windowScalePercents { 100, 125, 150, 175, 200 };

/** The saved text of a scale back as a percentage: 100 for anything that is not one offered. */
int windowScalePercentFrom (const juce::String& saved);

/** The menu that a right-click on the panel opens: sections of items, each
    item with the action it runs when chosen. Built afresh for every click,
    so each item shows the current state. */
class PanelMenu
{
public:
    void addSection (const juce::String& title);
    void addItem (const juce::String& text, bool enabled, bool ticked, std::function<void()> action);

    /** Runs the action of the item with this ID (as the menu reports it); 0 does nothing. */
    void choose (int itemId) const;

    /** Opens the menu at the mouse, for `target`; returns at once. */
    void show (juce::Component& target) const;

    const juce::PopupMenu& getMenu() const { return menu; }

private:
    juce::PopupMenu menu;
    std::vector<std::function<void()>> actions;  // item ID n runs actions[n - 1]
};
} // namespace korvane::gui
