// The toolbar's tooltip: its texts, where it hangs and how it is drawn.

#include "Toolbar.h"

namespace ka
{
// The font height must match the one showTip measures with, or the text no longer fits the width
// set there; drawText is told not to add an ellipsis.
void Toolbar::Tip::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xeb28282a));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    g.setColour (juce::Colours::white);
    g.setFont (makeFont (font, 11.5f));
    g.drawText (text, getLocalBounds().toFloat(), juce::Justification::centred, false);
}

juce::String Toolbar::tipText (int part) const
{
    // The name of the step undo or redo would take back: the top of that history of the active
    // slot, read under the lock because a host thread may restore the slots meanwhile.
    const auto stepText = [this] (bool undo)
    {
        const juce::String verb = undo ? "Undo" : "Redo";
        std::vector<juce::String> ids;
        bool isPreset = false;
        {
            // The lock covers only the copying of IDs and kind; the name is looked up after its
            // release. The early return for an empty history releases it too.
            const juce::ScopedLock sl (session.lock);
            const auto& slot = session.slots[(size_t) session.active];
            const auto& history = undo ? slot.undo : slot.redo;
            if (history.empty())
                return undo ? juce::String ("Nothing to undo") : juce::String ("Nothing to redo");
            for (const auto& change : history.back().changes)
                ids.push_back (change.paramID);
            isPreset = history.back().kind == Session::Step::presetKind;
        }
        // A step without a name of its own shows just the verb.
        const auto name = stepName (session.processor, ids, isPreset);
        return name.isEmpty() ? verb : verb + " " + name;
    };

    switch (part)
    {
        case undoPart:      return stepText (true);
        case redoPart:      return stepText (false);
        case previousPart:  return "Previous preset";
        case presetBoxPart: return "Presets";
        case nextPart:      return "Next preset";
        case slotAPart:     return "Settings A";
        case slotBPart:     return "Settings B";
        case copyPart:
        {
            const juce::ScopedLock sl (session.lock);
            return session.active == 0 ? "Copy A to B" : "Copy B to A";
        }
        case savePart:      return "Save preset";
        case morePart:      return "More";
        default:            return {};
    }
}

// Without a parent or a text it returns early, leaving any tip already shown, and tipPart, as they
// were.
void Toolbar::showTip (int part)
{
    auto* parent = getParentComponent();
    const auto text = tipText (part);
    if (parent == nullptr || text.isEmpty())
        return;

    // The tip hangs below the toolbar's bounds, so it must be the parent's child to be visible. It
    // is added hidden, or moved over if the toolbar has changed parents.
    if (tip->getParentComponent() != parent)
        parent->addChildComponent (tip.get());

    const auto bounds = partBounds (part);
    const auto anchor = parent->getLocalPoint (this, juce::Point<float> (bounds.getCentreX(), 33.0f));

    tip->text = text;
    const auto width = makeFont (tip->font, 11.5f).getStringWidthFloat (text) + 16.0f;
    const auto c = anchor.x - width / 2;
    // Centred under the part but kept 4 units inside the parent. With a parent 800 wide, an anchor
    // at 790 and a tip 60 wide, 760 is pulled back to 736, so the tip ends at 796.
    const auto left = c < 4.0f ? 4.0f : juce::jmin (c, (float) parent->getWidth() - 4.0f - width);
    // Rounding outwards keeps the measured text from being cut.
    tip->setBounds (juce::Rectangle<float> (left, anchor.y, width, 21.0f).getSmallestIntegerContainer());

    tip->repaint();
    tip->setVisible (true);
    tip->toFront (false);
    tipPart = part;
}
} // namespace ka
