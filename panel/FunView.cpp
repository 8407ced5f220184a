/*
 * Sets the panel up from the host's parameters and gives its controls one way to read and write
 * them. Reads and writes look a parameter up through known(), which fills a small table on demand.
 * setNormalised and setCurve send a value inside a gesture their caller has opened, while the two
 * toggles open and close their own. endDragGesture closes the gesture a drag holds, and the
 * destructor relies on it too.
 */
#include "FunView.h"

#include "engine/ParameterIds.h"
#include "panel/IntroLogo.h"

#include <algorithm>

const juce::Rectangle<float> FunView::modeBox { 360.0f, 462.0f, 180.0f, 30.0f };
const juce::Rectangle<int> FunView::meterArea { 595, 457, 200, 32 };
const juce::Rectangle<float> FunView::phaseBox { 20.0f, 420.0f, 220.0f, 30.0f };
const juce::Rectangle<float> FunView::safetyButton { 802.0f, 6.0f, 48.0f, 38.0f };

namespace
{
struct KnobPlace
{
    FunView::Id id;
    const char* paramId;
    juce::Point<float> centre;
    bool big;
};

// The rows keep the order of Id from drive on, because a knob is found in `knobs` at id - 1:
// output is 7 and sits at index 6.
const KnobPlace knobTable[] {
    { FunView::drive, ParamIds::drive, { 92.0f, 140.0f }, true },
    { FunView::squash, ParamIds::squash, { 92.0f, 248.0f }, true },
    { FunView::split, ParamIds::split, { 92.0f, 356.0f }, true },
    { FunView::tone, ParamIds::tone, { 818.0f, 136.0f }, false },
    { FunView::sub, ParamIds::sub, { 818.0f, 218.0f }, false },
    { FunView::mix, ParamIds::mix, { 818.0f, 300.0f }, false },
    { FunView::output, ParamIds::output, { 818.0f, 382.0f }, false },
};
} // namespace

// One CPU still gets one thread, two give 1, and four or more give 3, which leaves a core for the
// message thread.
int FunView::workerThreadsFor (int cpus) noexcept
{
    return cpus < 2 ? 1 : std::min (cpus, 4) - 1;
}

int FunView::sliceHelpersFor (int cpus) noexcept
{
    return cpus < 2 ? 0 : workerThreadsFor (cpus);
}

// sliceRunner is handed pool, so pool must stay declared before it in the class: members are built
// in declaration order, whatever the order written here.
FunView::FunView (TornelixAudioProcessor& p)
    : processor (p),
      // JUCE's default stack size and priority; the message thread renders slices itself too.
      pool (workerThreadsFor (juce::SystemStats::getNumCpus())),
      slices (juce::jlimit (2, 4, juce::SystemStats::getNumCpus())),
      radialBlur ((size_t) (fundisc::fieldRows * fundisc::bins), 0.0f),
      lensSource ((size_t) (fundisc::fieldRows * fundisc::bins * 2), 0.0f),
      sliceRunner (pool, sliceHelpersFor (juce::SystemStats::getNumCpus()))
{
    setOpaque (true);

    knobs.reserve (std::size (knobTable));
    for (const auto& k : knobTable)
        knobs.push_back ({ k.id, k.paramId, k.centre, k.big, 0.0f, -9.0, false });

    // A newly opened panel shows every control where its parameter stands, without gliding there.
    for (auto& k : knobs)
        if (auto* prm = param (k.paramId))
            k.value = prm->getValue();

    // This is the plain value, which the disc's steps divide by 100, whereas the knobs above hold
    // normalised ones.
    amountShown = value (ParamIds::amount);
    modeShown = value (ParamIds::mode) > 0.5f ? 1.0f : 0.0f;
    phaseShown = value (ParamIds::phase) > 0.5f ? 1.0f : 0.0f;
    plugIn = value (ParamIds::bypass) > 0.5f ? 0.0f : 1.0f;
}

FunView::~FunView()
{
    // A panel closed in the middle of a drag closes the gesture it opened, so that the host does
    // not keep the parameter held.
    endDragGesture();

    // Every disc pass takes its jobs out of the pool before it returns, so none can be left to
    // touch the panel's buffers once members start to go.
    jassert (pool.getNumJobs() == 0);
}

void FunView::endDragGesture()
{
    // Picked out before the drag state is cleared below; any other kind of drag leaves it null and
    // ends no gesture.
    const char* held = dragState == hitFader ? ParamIds::amount
                     : (dragState == hitKnob && dragIndex >= 0) ? knobs[(size_t) dragIndex].paramId
                                                               : nullptr;
    if (dragState == hitKnob && dragIndex >= 0)
        knobs[(size_t) dragIndex].pressed = false;
    // Cleared before the host is told, so a second call finds no drag and cannot end the gesture
    // twice.
    dragState = 0;
    dragIndex = -1;
    if (held != nullptr)
        if (auto* prm = param (held))
            prm->endChangeGesture();
}

// Compares the address of the ID, not its text. An unknown ID still takes an entry, with a null
// parameter; null comes back only once the table is full.
const FunView::KnownParameter* FunView::known (const char* id) const
{
    for (size_t i = 0; i < knownCount; ++i)
        if (knownParameters[i].id == id)
            return &knownParameters[i];
    if (knownCount == knownParameters.size())
        return nullptr;
    // The text value starts at -1, outside 0..1, so the first valueText call fetches the text.
    auto& entry = knownParameters[knownCount++];
    entry = { id, processor.parameters.getParameter (id), processor.parameters.getRawParameterValue (id), -1.0f, {} };
    return &entry;
}

juce::RangedAudioParameter* FunView::param (const char* id) const
{
    if (const auto* entry = known (id))
        return entry->parameter;
    return processor.parameters.getParameter (id);
}

const juce::String& FunView::valueText (const char* id) const
{
    static const juce::String none;
    auto* entry = const_cast<KnownParameter*> (known (id));
    if (entry == nullptr || entry->parameter == nullptr)
        return none;
    if (const auto v = entry->parameter->getValue(); v != entry->textValue)
    {
        entry->textValue = v;
        entry->text = entry->parameter->getCurrentValueAsText();
    }
    return entry->text;
}

float FunView::value (const char* id) const
{
    const auto* entry = known (id);
    auto* raw = entry != nullptr ? entry->raw : processor.parameters.getRawParameterValue (id);
    return raw != nullptr ? raw->load() : 0.0f;
}

void FunView::setNormalised (const char* id, float v)
{
    auto* prm = param (id);
    if (prm == nullptr)
        return;

    // Snapping works in plain units, hence the way out and back: on a linear 0 to 100 range with
    // step 1, 0.504 becomes 50.4, then 50, and 0.5 is sent.
    const auto& range = prm->getNormalisableRange();
    // The range's own snapping when it has one, else the nearest interval step, within start..end.
    const auto plain = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v)));
    prm->setValueNotifyingHost (range.convertTo0to1 (plain));
}

void FunView::toggleChoice (const char* id)
{
    auto* prm = param (id);
    if (prm == nullptr)
        return;
    prm->beginChangeGesture();
    prm->setValueNotifyingHost (prm->getValue() > 0.5f ? 0.0f : 1.0f);
    prm->endChangeGesture();
}

void FunView::toggleBypass()
{
    auto* prm = param (ParamIds::bypass);
    if (prm == nullptr)
        return;
    prm->beginChangeGesture();
    prm->setValueNotifyingHost (value (ParamIds::bypass) > 0.5f ? 0.0f : 1.0f);
    prm->endChangeGesture();
}

// dragValue must hold the fader's last position before the first call, or the field jumps. Moving
// from 0.2 to 0.6 turns it by 0.6 pi; pushing past an end adds nothing, as v is clamped first.
// analyseDisc wraps the phase into one turn afterwards.
void FunView::setCurve (float v)
{
    v = juce::jlimit (0.0f, 1.0f, v);
    const auto delta = v - dragValue;
    dragValue = v;
    setNormalised (ParamIds::amount, v);
    // The disc turns with the fader: a full travel turns the field by 1.5 pi.
    fieldPhase += delta * juce::MathConstants<float>::pi * 1.5f;
}

void FunView::setLogos (const juce::Image& productLogo)
{
    logo = productLogo;
    // Both were scaled from the previous logo and would go on showing it.
    restingLogo = {};
    movingLogo = {};
    markChanged();
}

juce::String FunView::shortVersion (const juce::String& version)
{
    // Two dots are required so that "1.0" is not cut to "1"; "1.1.2" and "1.1.10" stay whole.
    if (version.length() >= 3 && version.retainCharacters (".").length() == 2 && version.endsWith (".0"))
        return version.dropLastCharacters (2);
    return version;
}
