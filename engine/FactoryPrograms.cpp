#include "FactoryPrograms.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"

const std::vector<PresetValue>& presetValues (int program)
{
    // "phase" and "bypass" are in neither list: a program never changes the split mode or the
    // bypass. "toneon" is always switched on.
    static const std::vector<PresetValue> fullReset {
        { ParamIds::amount, 0.0f },  { ParamIds::drive, 0.0f },      { ParamIds::squash, 0.0f },
        { ParamIds::split, 100.0f }, { ParamIds::mode, 0.0f },       { ParamIds::sub, 0.0f },
        { ParamIds::toneOn, 1.0f },  { ParamIds::tone, 16000.0f },   { ParamIds::mix, 100.0f },
        { ParamIds::output, 0.0f },  { ParamIds::safety, 0.0f },
    };
    static const std::vector<PresetValue> original {
        { ParamIds::amount, 80.0f }, { ParamIds::drive, 0.0f },      { ParamIds::squash, 50.0f },
        { ParamIds::split, 100.0f }, { ParamIds::mode, 0.0f },       { ParamIds::sub, 0.0f },
        { ParamIds::toneOn, 1.0f },  { ParamIds::tone, 8800.0f },    { ParamIds::mix, 100.0f },
        { ParamIds::output, 0.0f },  { ParamIds::safety, 1.0f },
    };
    return program == 1 ? original : fullReset;
}
