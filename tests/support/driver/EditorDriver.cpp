// A small plug-in host for the window tests: it runs plug-in instances of the shared code with
// their real editors in real top-level windows on the X display it is given, and takes one command
// a line on standard input, answering each with one line of JSON on standard output. The tests
// start it (and the X server) themselves; see tests/support/GuiHarness.h.
//
// Commands (N is an instance slot, created on first use):
//   open N            create N's editor through the processor, as a host does, and show it
//   close N           delete N's editor (its window closes); the processor stays
//   release N         delete N's editor and processor
//   scale N S         the interface size the toolbar would choose: the editor's setScale(S)
//   info N            the editor's interface size, window size, page bounds and scale, intro flag,
//                     whether the panel's intro plays and for how long it has, how many areas
//                     wait to be painted into its picture (and the list's capacity), whether the
//                     disc shows a rendered frame
//   played N          N's state becomes one whose intro has played (as a project saved after it),
//                     so that an editor opened next starts none and the panel takes the mouse at once
//   hold N T          keep N's running intro at T seconds (frames go on being painted at that
//                     moment) until "hold N off", from which it runs on to its end
//   state N           the root attribute names of N's saved state, in order
//   theme             the process-wide theme: version and colours
//   param N ID [V]    N's parameter ID as a normalised value; with V, first one change gesture to V
//   audio N HZ LEVEL  play a stereo sine of HZ and LEVEL through N's processor on an audio thread
//                     of its own, in real time at 48 kHz in blocks of 512; HZ 0 stops it
//   cpu               the CPU seconds the process has used so far (user and system)
//   card N            open a dialog card with a name field through N's toolbar, as "Save" does
//   focus N           whether the keyboard focus is in N's open card, and in its name field
//   menu N ITEMS      show a popup menu from N's editor with its look-and-feel; ITEMS are words:
//                     text=X, ticked=X, disabled=X, sub=X, header=X, separator
//   dismiss           dismiss every open popup menu
//   menus             how many menu windows are open and how many menu callbacks ran; the newest
//                     menu window's id, size and row bounds
//   toolbar N         what N's toolbar shows: preset name, edited mark, pressed and hovered part,
//                     each part's hover, open menu, its tooltip, and its dialog card (title,
//                     message, field text, showing, has the focus)
//   desktop           how many top-level windows the process has
//   update N          N's update card: shown, alpha, open, the record's version, and where its
//                     button, its link and the panel's update pill lie in window coordinates, and
//                     the amount the panel's fader shows
//   wait MS           run the message loop for MS milliseconds
//   quit              delete everything and leave; JUCE's leak detector reports on the way out

#include "editor/PluginEditor.h"
#include "editor/ui/JuceCompat.h"
#include "editor/ui/Theme.h"
#include "update/UpdateView.h"
#include "engine/PluginProcessor.h"
#include "framework/DialogCard.h"
#include "framework/Toolbar.h"
#include "tests/support/Deadline.h"
#include "tests/support/FindChild.h"
#include "tests/support/MessagePump.h"
#include "tests/support/PanelOf.h"
#include "tests/support/driver/QueuedXEvents.h"

#include <sys/resource.h>

#include <condition_variable>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>

namespace
{
// The driver's run loop: the message queue, and after each turn the X events Xlib holds.
void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
        testsupport::dispatchQueuedXEvents();
        testsupport::pumpMessages (1);
    } while (juce::Time::getMillisecondCounterHiRes() < end);
}

juce::String hex (juce::Colour c)
{
    return juce::String::toHexString ((int) c.getARGB()).paddedLeft ('0', 8);
}

juce::var rect (juce::Rectangle<int> r)
{
    return juce::Array<juce::var> { r.getX(), r.getY(), r.getWidth(), r.getHeight() };
}

juce::var fail (const juce::String& why)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("ok", false);
    o->setProperty ("error", why);
    return o;
}

int findParameterIndex (juce::AudioProcessor& processor, const juce::String& id)
{
    const auto& params = processor.getParameters();
    for (int i = 0; i < params.size(); ++i)
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]); p != nullptr && p->getParameterID() == id)
            return i;
    return -1;
}

juce::String windowId (juce::Component& c)
{
    return juce::String ((juce::int64) (juce::pointer_sized_int) c.getWindowHandle());
}

// Lines read on a thread of their own and handed to the message thread's loop.
class LineReader
{
public:
    LineReader()
        : thread ([this] { read(); })
    {
    }

    ~LineReader() { thread.join(); }

    bool next (std::string& line)
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (lines.empty())
            return false;
        line = std::move (lines.front());
        lines.pop_front();
        return true;
    }

private:
    void read()
    {
        std::string line;
        while (std::getline (std::cin, line))
        {
            const bool last = line == "quit";
            push (std::move (line));
            if (last)
                return;
        }
        push ("quit");
    }

    void push (std::string line)
    {
        std::lock_guard<std::mutex> lock (mutex);
        lines.push_back (std::move (line));
    }

    std::mutex mutex;
    std::deque<std::string> lines;
    std::thread thread;
};

// A host's audio thread: blocks of a sine through the processor, paced to real time.
class AudioFeeder final : public juce::Thread
{
public:
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    AudioFeeder (TornelixAudioProcessor& p, double frequency, float amplitude)
        : juce::Thread ("audio"), processor (p), hz (frequency), level (amplitude)
    {
        startThread (juce::Thread::Priority::high);
    }

    ~AudioFeeder() override { stopThread (5000); }

    void run() override
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        double phase = 0.0;
        auto due = juce::Time::getMillisecondCounterHiRes();
        while (! threadShouldExit())
        {
            for (int i = 0; i < block; ++i)
            {
                const auto v = level * (float) std::sin (phase);
                phase = std::fmod (phase + juce::MathConstants<double>::twoPi * hz / rate, juce::MathConstants<double>::twoPi);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            processor.processBlock (buffer, midi);

            // After a stall the thread carries on from now rather than catching up in a burst.
            due += block * 1000.0 / rate;
            const auto ahead = due - juce::Time::getMillisecondCounterHiRes();
            if (ahead > 1.0)
                wait ((int) ahead);
            else if (ahead < -100.0)
                due = juce::Time::getMillisecondCounterHiRes();
        }
    }

private:
    TornelixAudioProcessor& processor;
    const double hz;
    const float level;
};

class Driver : private juce::Timer
{
public:
    ~Driver() override
    {
        stopTimer();
        instances.clear();
    }

    bool handle (const juce::String& line)
    {
        auto words = juce::StringArray::fromTokens (line, " ", "");
        words.removeEmptyStrings();
        if (words.isEmpty())
            return true;

        const auto command = words[0];
        juce::var reply;
        if (command == "quit")
        {
            instances.clear();
            pump (50);
            reply = ok();
        }
        else
        {
            reply = run (command, words);
        }

        std::cout << juce::JSON::toString (reply, true) << std::endl;
        return command != "quit";
    }

private:
    struct Instance
    {
        std::unique_ptr<TornelixAudioProcessor> processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::unique_ptr<AudioFeeder> audio;

        ~Instance()
        {
            // A host stops its audio, then deletes the editor before its processor.
            audio.reset();
            closeEditor();
            processor.reset();
        }

        void closeEditor()
        {
            // As the plug-in wrappers do: the processor forgets its editor, then the editor goes.
            if (editor != nullptr)
                processor->editorBeingDeleted (editor.get());
            editor.reset();
        }
    };

    static juce::DynamicObject* ok()
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("ok", true);
        return o;
    }

    Instance& slot (const juce::String& word)
    {
        auto& instance = instances[word.getIntValue()];
        if (instance.processor == nullptr)
            instance.processor = std::make_unique<TornelixAudioProcessor>();
        return instance;
    }

    TornelixAudioProcessorEditor* editorOf (Instance& instance)
    {
        return dynamic_cast<TornelixAudioProcessorEditor*> (instance.editor.get());
    }

    juce::var describe (Instance& instance)
    {
        auto* o = ok();
        auto* editor = editorOf (instance);
        o->setProperty ("introPlayed", instance.processor->hasIntroPlayed());
        if (editor == nullptr)
            return o;

        o->setProperty ("window", windowId (*editor));
        o->setProperty ("width", editor->getWidth());
        o->setProperty ("height", editor->getHeight());
        o->setProperty ("uiScale", editor->getScale());
        if (auto* panel = testsupport::panelOf (*editor))
        {
            o->setProperty ("introPlaying", panel->introPlaying);
            o->setProperty ("introTime", panel->introStart < 0.0 ? 0.0 : panel->introTime);
            o->setProperty ("stale", (int) panel->pictureStale.size());
            o->setProperty ("staleCapacity", (int) panel->pictureStale.capacity());
            o->setProperty ("discValid", panel->discValid);
        }
        if (auto* page = editor->getChildComponent (0))
        {
            o->setProperty ("page", rect (page->getBounds()));
            const auto t = page->getTransform();
            o->setProperty ("transform", juce::Array<juce::var> { t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12 });
        }
        return o;
    }

    template <typename View>
    static View* find (juce::Component& root)
    {
        if (auto* v = dynamic_cast<View*> (&root))
            return v;
        for (auto* child : root.getChildren())
            if (auto* v = find<View> (*child))
                return v;
        return nullptr;
    }

    juce::var describeUpdate (Instance& instance)
    {
        auto* editor = editorOf (instance);
        auto* card = editor != nullptr ? find<txupdate::UpdateView> (*editor) : nullptr;
        auto* panel = editor != nullptr ? find<FunView> (*editor) : nullptr;
        if (card == nullptr || panel == nullptr)
            return fail ("not open");

        const auto at = [editor] (juce::Component& c, juce::Point<float> p)
        {
            const auto q = editor->getLocalPoint (&c, p).roundToInt();
            return juce::Array<juce::var> { q.x, q.y };
        };
        auto* o = ok();
        o->setProperty ("shown", card->isVisible());
        o->setProperty ("alpha", card->alpha);
        o->setProperty ("open", card->open);
        o->setProperty ("available", card->service->latest.available);
        o->setProperty ("version", card->service->latest.version);
        o->setProperty ("url", card->service->latest.url);
        o->setProperty ("button", at (*card, card->primaryArea.getCentre()));
        o->setProperty ("link", at (*card, card->secondaryArea.getCentre()));
        o->setProperty ("pill", at (*panel, panel->updateArea().getCentre()));
        o->setProperty ("panelAmount", panel->amountShown);
        return o;
    }

    juce::var run (const juce::String& command, const juce::StringArray& words)
    {
        if (command == "theme")
        {
            auto* o = ok();
            o->setProperty ("themeVersion", txui::themeVersion);
            o->setProperty ("bg", hex (txui::bg));
            o->setProperty ("ink", hex (txui::ink));
            return o;
        }

        if (command == "wait")
        {
            pump (words[1].getIntValue());
            return ok();
        }

        if (command == "desktop")
        {
            auto* o = ok();
            o->setProperty ("windows", juce::Desktop::getInstance().getNumComponents());
            return o;
        }

        if (command == "dismiss")
        {
            juce::PopupMenu::dismissAllActiveMenus();
            pump (50);
            return ok();
        }

        if (command == "cpu")
        {
            rusage usage {};
            getrusage (RUSAGE_SELF, &usage);
            auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
            auto* o = ok();
            o->setProperty ("seconds", seconds (usage.ru_utime) + seconds (usage.ru_stime));
            return o;
        }

        if (command == "menus")
        {
            auto* o = ok();
            o->setProperty ("open", openMenuWindows().size());
            o->setProperty ("results", menuResults);
            o->setProperty ("lastResult", lastMenuResult);
            if (const auto windows = openMenuWindows(); ! windows.isEmpty())
                describeMenu (o, *windows.getLast());
            return o;
        }

        if (words.size() < 2)
            return fail ("missing instance");

        auto& instance = slot (words[1]);

        if (command == "open")
        {
            if (instance.editor != nullptr)
                return fail ("already open");

            instance.editor.reset (instance.processor->createEditorIfNeeded());
            if (instance.editor == nullptr)
                return fail ("no editor");

            instance.editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            instance.editor->setVisible (true);
            pump (20);
            return describe (instance);
        }

        if (command == "close" || command == "release")
        {
            instance.closeEditor();
            if (command == "release")
                instances.erase (words[1].getIntValue());
            pump (20);
            return ok();
        }

        if (command == "info")
            return describe (instance);

        if (command == "played")
        {
            instance.processor->markIntroPlayed();
            return ok();
        }

        if (command == "hold")
        {
            if (words[2] == "off")
                holds.erase (words[1].getIntValue());
            else
                holds[words[1].getIntValue()] = words[2].getDoubleValue();
            // The timer runs only while it holds something, so it costs nothing otherwise.
            if (holds.empty())
                stopTimer();
            else
                startTimer (1);
            return ok();
        }

        if (command == "scale")
        {
            auto* editor = editorOf (instance);
            if (editor == nullptr)
                return fail ("not open");
            editor->setScale (words[2].getFloatValue());
            pump (20);
            return describe (instance);
        }

        if (command == "state")
        {
            juce::MemoryBlock blob;
            instance.processor->getStateInformation (blob);
            juce::Array<juce::var> names;
            if (auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()))
                for (int i = 0; i < xml->getNumAttributes(); ++i)
                    names.add (xml->getAttributeName (i));
            auto* o = ok();
            o->setProperty ("attributes", names);
            return o;
        }

        if (command == "param")
        {
            // One change gesture to the normalised value when one is given, as the panel makes it.
            auto* param = dynamic_cast<juce::RangedAudioParameter*> (
                instance.processor->getParameters()[findParameterIndex (*instance.processor, words[2])]);
            if (param == nullptr)
                return fail ("no parameter " + words[2]);
            if (words.size() > 3)
            {
                param->beginChangeGesture();
                param->setValueNotifyingHost (words[3].getFloatValue());
                param->endChangeGesture();
                pump (20);
            }
            auto* o = ok();
            o->setProperty ("value", param->getValue());
            return o;
        }

        if (command == "audio")
        {
            instance.audio.reset();
            const auto hz = words[2].getDoubleValue();
            if (hz > 0.0)
            {
                // As a host does before the first block, on the message thread.
                instance.processor->setRateAndBufferSizeDetails (AudioFeeder::rate, AudioFeeder::block);
                instance.processor->prepareToPlay (AudioFeeder::rate, AudioFeeder::block);
                instance.audio = std::make_unique<AudioFeeder> (*instance.processor, hz, words[3].getFloatValue());
            }
            return ok();
        }

        if (command == "menu")
            return showMenu (instance, words);

        if (command == "update")
            return describeUpdate (instance);

        if (command == "toolbar")
            return describeToolbar (instance);

        if (command == "card" || command == "focus")
        {
            auto* editor = editorOf (instance);
            if (editor == nullptr)
                return fail ("not open");
            if (command == "card")
            {
                auto* toolbar = testsupport::findChild<ka::Toolbar> (*editor);
                if (toolbar == nullptr)
                    return fail ("no toolbar");
                ka::Dialog::Spec spec;
                spec.title = "Save Preset";
                spec.text = "Name";
                spec.withField = true;
                spec.confirmLabel = "Save";
                toolbar->openDialog (std::move (spec));
                return ok();
            }
            auto* card = testsupport::findChild<ka::Dialog> (*editor);
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            auto* o = ok();
            o->setProperty ("card", card != nullptr);
            o->setProperty ("focused", focused != nullptr ? juce::String (typeid (*focused).name()) : juce::String());
            o->setProperty ("inCard", card != nullptr && focused != nullptr && card->isParentOf (focused));
            o->setProperty ("inField", card != nullptr && dynamic_cast<juce::TextEditor*> (focused) != nullptr
                                           && card->isParentOf (focused));
            return o;
        }

        return fail ("unknown command " + command);
    }

    juce::var showMenu (Instance& instance, const juce::StringArray& words)
    {
        auto* editor = editorOf (instance);
        if (editor == nullptr)
            return fail ("not open");

        // JUCE closes a menu at once while none of the process's windows has the focus, as when
        // the user clicked elsewhere; the test gives the window the focus, which arrives as an event.
        if (! testsupport::waitUntil ([] { return juce::Process::isForegroundProcess(); }, testsupport::patienceMs,
                                      [] { pump (10); }))
            return fail ("no window has the focus");

        juce::PopupMenu menu;
        int nextId = 1;
        for (int i = 2; i < words.size(); ++i)
        {
            const auto kind = words[i].upToFirstOccurrenceOf ("=", false, false);
            const auto text = words[i].fromFirstOccurrenceOf ("=", false, false).replaceCharacter ('_', ' ');
            if (kind == "separator")
                menu.addSeparator();
            else if (kind == "header")
                txui::compat::addSectionHeader (menu, text);
            else if (kind == "sub")
            {
                juce::PopupMenu sub;
                sub.addItem (nextId++, "Inner");
                menu.addSubMenu (text, sub);
            }
            else
                menu.addItem (nextId++, text, kind != "disabled", kind == "ticked");
        }

        // As the toolbar and the panel do: the menu takes the look-and-feel of the component it
        // opens from, and its callback is guarded against that component being gone.
        menu.setLookAndFeel (&editor->getLookAndFeel());
        juce::Component::SafePointer<juce::Component> target (editor);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (editor),
                            [this, target] (int result)
                            {
                                ++menuResults;
                                lastMenuResult = result;
                                if (target != nullptr)
                                    target->repaint();
                            });

        juce::Array<juce::Component*> windows;
        testsupport::waitUntil ([&]
        {
            windows = openMenuWindows();
            return ! windows.isEmpty();
        }, testsupport::patienceMs, [] { pump (10); });
        if (windows.isEmpty())
            return fail ("no menu window within the deadline");

        auto* o = ok();
        describeMenu (o, *windows.getLast()); // the newest
        return o;
    }

    static void describeMenu (juce::DynamicObject* o, juce::Component& window)
    {
        o->setProperty ("window", windowId (window));
        o->setProperty ("width", window.getWidth());
        o->setProperty ("height", window.getHeight());
        o->setProperty ("opaque", window.isOpaque());
        juce::Array<juce::var> rows;
        for (auto* child : window.getChildren())
            if (child->isVisible())
                rows.add (rect (child->getBounds()));
        o->setProperty ("rows", rows);
    }

    juce::var describeToolbar (Instance& instance)
    {
        auto* editor = editorOf (instance);
        auto* toolbar = editor != nullptr ? find<ka::Toolbar> (*editor) : nullptr;
        if (toolbar == nullptr)
            return fail ("no toolbar");

        auto* o = ok();
        o->setProperty ("name", toolbar->getShownName());
        o->setProperty ("edited", toolbar->getShownEdited());
        o->setProperty ("pressedPart", toolbar->getPressedPart());
        o->setProperty ("menuOpen", toolbar->isMenuOpen());
        o->setProperty ("hoveredPart", toolbar->getHoveredPart());
        juce::Array<juce::var> hover;
        for (int part = 0; part < ka::Toolbar::numParts; ++part)
            hover.add (toolbar->getHover (part));
        o->setProperty ("hover", hover);
        o->setProperty ("tipShowing", toolbar->getTip().isShowing());
        o->setProperty ("tipText", toolbar->getTip().text);
        if (auto* card = toolbar->getDialog())
        {
            o->setProperty ("cardTitle", card->getTitle());
            o->setProperty ("cardMessage", card->getMessage());
            o->setProperty ("cardText", card->getEditor().getText());
            o->setProperty ("cardShowing", card->isVisible() && ! card->isClosing());
            o->setProperty ("cardVisible", card->isVisible()); // also while it fades out
            // The card takes the focus when opened and hands it to its field on its first tick on screen.
            o->setProperty ("cardFocused", ! card->getNeedsFocus() && card->hasKeyboardFocus (true));
        }
        return o;
    }

    juce::Array<juce::Component*> openMenuWindows()
    {
        juce::Array<juce::Component*> windows;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isVisible())
                windows.add (c);
        return windows;
    }

    // Between two frames the intro's start moves on with the frame time, so the next frame comes
    // out at the held moment again.
    void timerCallback() override
    {
        for (const auto& [slot, time] : holds)
            if (auto found = instances.find (slot); found != instances.end())
                if (auto* editor = editorOf (found->second))
                    if (auto* panel = testsupport::panelOf (*editor); panel != nullptr && panel->introPlaying && panel->introStart >= 0.0)
                        panel->introStart = panel->now - time;
    }

    std::map<int, double> holds;
    std::map<int, Instance> instances;
    int menuResults = 0;
    int lastMenuResult = -1;
};
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    {
        Driver driver;
        LineReader reader;
        bool running = true;
        while (running)
        {
            std::string line;
            if (reader.next (line))
                running = driver.handle (juce::String::fromUTF8 (line.c_str()));
            else
                pump (2);
        }
    }
    return 0;
}
