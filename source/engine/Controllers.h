#pragma once

// The controller map of the console's MIDI interfaces: which controller moves which field, in how
// many steps. A value v (0..127) becomes v / (128 / steps). Operator controllers come four in a row,
// one for each operator in the order the registers lie in (+0, +4, +8, +12), which is not the
// logical order of the panels (operators 1, 3, 2, 4).

namespace controllers
{
enum class Field
{
    lfoRate,
    lfoOn,
    algorithm,
    feedback,
    pms,
    ams,
    stereo,
    totalLevel,
    multiple,
    detune,
    keyScale,
    attack,
    decay1,
    decay2,
    sustainLevel,
    release,
    amOn,
    ssg,
    channel3Special,
    drumKit
};

enum class Scope
{
    chip,     // chip-wide, from any of the six parts' channels
    part,     // the part of the controller's channel
    op,       // one operator of that part
    channel3, // the third part only
    channel6  // the sixth part only
};

struct Controller
{
    int number;
    Field field;
    int steps;
    Scope scope;
};

inline constexpr Controller map[] = {
    {1, Field::lfoRate, 8, Scope::chip},
    {74, Field::lfoOn, 2, Scope::chip},
    {14, Field::algorithm, 8, Scope::part},
    {15, Field::feedback, 8, Scope::part},
    {75, Field::pms, 8, Scope::part},
    {76, Field::ams, 4, Scope::part},
    {77, Field::stereo, 4, Scope::part},
    {16, Field::totalLevel, 128, Scope::op},
    {20, Field::multiple, 16, Scope::op},
    {24, Field::detune, 8, Scope::op},
    {39, Field::keyScale, 4, Scope::op},
    {43, Field::attack, 32, Scope::op},
    {47, Field::decay1, 32, Scope::op},
    {51, Field::decay2, 16, Scope::op},
    {55, Field::sustainLevel, 16, Scope::op},
    {59, Field::release, 16, Scope::op},
    {70, Field::amOn, 2, Scope::op},
    {90, Field::ssg, 16, Scope::op},
    {80, Field::channel3Special, 2, Scope::channel3},
    {78, Field::drumKit, 2, Scope::channel6},
};

// The logical operator (0..3, as patches::Patch numbers them) of each register-order place.
inline constexpr int operatorInRegisterOrder[4] = {0, 2, 1, 3};

// The entry a controller number names, and for operator controllers which of the four it is; null
// for a controller outside the map.
struct Found
{
    const Controller* controller = nullptr;
    int place = 0; // register-order place 0..3 of an operator controller
};

inline Found find(int number)
{
    for (const auto& c : map)
    {
        const int count = c.scope == Scope::op ? 4 : 1;
        if (number >= c.number && number < c.number + count)
            return {&c, number - c.number};
    }
    return {};
}

constexpr int scaled(int value, int steps)
{
    return (value & 0x7F) / (128 / steps);
}
} // namespace controllers
