/*
 * Collects menu items with their actions, shows them as a popup and maps the chosen ID back to its
 * action; it also checks a saved window scale.
 */
#include "gui/PanelMenu.h"

#include <algorithm>

namespace korvane::gui
{
int windowScalePercentFrom (const juce::String& saved)
{
    const auto trimmed = saved.trim();
    const int percent = trimmed.getIntValue();
    const bool offered = std::find (windowScalePercents.begin(), windowScalePercents.end(), percent)
                         != windowScalePercents.end();
    // The text must match too: "125%" parses as 125 but falls back to 100.
    return offered && trimmed == juce::String (percent) ? percent : 100;
}

void PanelMenu::addSection (const juce::String& title)
{
    menu.addSectionHeader (title);
}

void PanelMenu::addItem (const juce::String& text, bool enabled, bool ticked, std::function<void()> action)
{
    actions.push_back (std::move (action));
    menu.addItem ((int) actions.size(), text, enabled, ticked);
}

void PanelMenu::choose (int itemId) const
{
    if (itemId >= 1 && itemId <= (int) actions.size())
        actions[(size_t) itemId - 1]();
}

void PanelMenu::show (juce::Component& target) const
{
    auto shown = menu;
    // The callback owns a copy, so this object may be gone by the time an item is chosen.
    shown.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target).withMousePosition(),
                         [copy = *this] (int itemId) { copy.choose (itemId); });
}
} // namespace korvane::gui
