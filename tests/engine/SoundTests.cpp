/*
 * Checks the conversion between a patch and the flat array of parameter values in both directions.
 * sound::forEachValue hands index and value pairs to a callback, leaving out fields the source
 * does not carry, and sound::fromValues rebuilds a patch by asking a callback for the value at
 * each index. The helpers gather the pairs into an array and compare patches field by field. The
 * remaining tests pin the mapping between SSG shapes and codes and the wrapping of program
 * numbers. No audio processor is involved.
 */
#include "engine/FactoryPresets.h"
#include "engine/Sound.h"

#include <gtest/gtest.h>

#include <array>
#include <tuple>

namespace
{
// Copies the fields into a tuple so that two operators compare in one expression. A field missing
// from this list is not compared by any test here.
auto fieldsOf(const patches::Operator& o)
{
    return std::make_tuple(o.ar, o.d1r, o.d2r, o.rr, o.sl, o.tl, o.ks, o.mul, o.dt, o.am, o.ssg);
}

// Leaves out the name, which is not a parameter and so cannot survive the round trip.
bool sameSound(const patches::Patch& a, const patches::Patch& b)
{
    if (std::tie(a.alg, a.fb, a.ams, a.pms, a.lfoOn, a.lfoFreq) !=
        std::tie(b.alg, b.fb, b.ams, b.pms, b.lfoOn, b.lfoFreq))
        return false;
    for (size_t i = 0; i < 4; ++i)
        if (fieldsOf(a.op[i]) != fieldsOf(b.op[i]))
            return false;
    return true;
}

using Values = std::array<float, params::numParameters>;

// start is taken by value, so the caller's array stays as it was, and entries the patch does not
// report keep what the caller put there.
Values valuesOf(const patches::Patch& patch, const patches::Fields& carried, Values start)
{
    sound::forEachValue(patch, carried, [&start](int index, float plain) { start[(size_t)index] = plain; });
    return start;
}
} // namespace

// Every factory sound goes into the parameters and comes back whole, and the three parameters that
// are not part of a sound are never touched.
TEST(Sound, FactorySoundsRoundTripThroughTheParameters)
{
    Values untouched;
    // -1 marks the entries that no sound has written.
    untouched.fill(-1.0f);
    for (int k = 0; k < factory::numPresets; ++k)
    {
        SCOPED_TRACE(k);
        const auto& preset = factory::presets[k].sound;
        const auto values = valuesOf(preset, sound::allFields, untouched);
        for (const auto notSound : {params::ladder, params::gain, params::bendRange})
            EXPECT_EQ(values[(size_t)params::indexOf(notSound)], -1.0f);
        const auto back = sound::fromValues([&](int index) { return values[(size_t)index]; });
        EXPECT_TRUE(sameSound(back, preset));
        EXPECT_TRUE(back.name.empty());
    }
}

// A file that does not carry a field leaves its parameter as it was; the parameters a sound sets are
// each set once, at their own index.
TEST(Sound, OnlyTheCarriedFieldsAreSet)
{
    patches::Patch patch;
    patch.lfoOn = 1;
    patch.ams = 2;
    patch.op[2].am = 1;
    patch.op[3].ssg = 12;

    const struct
    {
        patches::Fields carried;
        // Without optional fields there are 2 values for the patch and 9 for each operator, 38 in
        // all. The first three flags add 2 and the last three add 10, giving 40, 48 and, with all
        // of them, 50.
        int count;
    } cases[] = {
        {sound::allFields, 50},
        {{false, false, false, false, false, false}, 2 + 4 * 9},
        {{true, true, true, false, false, false}, 4 + 4 * 9},
        {{false, false, false, true, true, true}, 4 + 4 * 11},
    };
    for (const auto& c : cases)
    {
        // Counts calls per index: a value sent to the wrong index shows as a double or a missing
        // entry, and the total catches any left out.
        std::array<int, params::numParameters> times{};
        sound::forEachValue(patch, c.carried, [&times](int index, float) { ++times[(size_t)index]; });
        int total = 0;
        for (const int t : times)
        {
            EXPECT_LE(t, 1);
            total += t;
        }
        EXPECT_EQ(total, c.count);
        EXPECT_EQ(times[(size_t)params::indexOf(params::lfoOn)], c.carried.lfo ? 1 : 0);
        EXPECT_EQ(times[(size_t)params::indexOf(2, params::am)], c.carried.am ? 1 : 0);
        EXPECT_EQ(times[(size_t)params::indexOf(3, params::ssg)], c.carried.ssg ? 1 : 0);
    }
}

// Switches count as set above one half and whole numbers truncate, as the host's values are read.
TEST(Sound, ParameterValuesAreReadAsTheChipTakesThem)
{
    Values values{};
    values[(size_t)params::indexOf(params::alg)] = 4.9f;
    // Exactly one half still counts as off; the 0.51 below is on.
    values[(size_t)params::indexOf(params::lfoOn)] = 0.5f;
    values[(size_t)params::indexOf(1, params::am)] = 0.51f;
    // The parameter holds a shape and the patch a code: shape 3 becomes code 10.
    values[(size_t)params::indexOf(1, params::ssg)] = 3.0f;
    values[(size_t)params::indexOf(3, params::dt)] = 6.0f;
    const auto patch = sound::fromValues([&](int index) { return values[(size_t)index]; });
    EXPECT_EQ(patch.alg, 4);
    EXPECT_EQ(patch.lfoOn, 0);
    EXPECT_EQ(patch.op[1].am, 1);
    EXPECT_EQ(patch.op[1].ssg, 10);
    EXPECT_EQ(patch.op[3].dt, 6);
}

TEST(Sound, SsgShapesAndCodes)
{
    // Tested from shape to code and back, not the other way round, since codes 1 to 7 all read as
    // shape 0.
    for (int shape = 0; shape < sound::numSsgShapes; ++shape)
        EXPECT_EQ(sound::ssgShapeOf(sound::ssgCodeOf(shape)), shape);
    for (int code = 1; code < 8; ++code)
        EXPECT_EQ(sound::ssgShapeOf(code), 0) << "without its enable bit, code " << code << " is off";
    // Shapes 1 to 8 are codes 8 to 15, that is shape + 7. A shape past the last one gives 0, which
    // is off.
    EXPECT_EQ(sound::ssgCodeOf(1), 8);
    EXPECT_EQ(sound::ssgCodeOf(8), 15);
    EXPECT_EQ(sound::ssgCodeOf(9), 0);
}

TEST(Sound, ProgramNumbersWrapIntoTheList)
{
    // 127 is 2 x 46 + 35. Negative numbers count back from the end, so -1 is 45; C++'s % alone
    // would leave it at -1.
    const std::pair<int64_t, int> cases[] = {{0, 0},    {45, 45}, {46, 0},        {50, 4},
                                             {127, 35}, {-1, 45}, {INT32_MAX, 5}, {INT32_MIN, 40}};
    for (const auto& [number, index] : cases)
        EXPECT_EQ(factory::programIndex(number), index) << number;
}
