// The VGI patch reader under libFuzzer (see PatchHarness.h for what is checked).

#include "PatchHarness.h"

ZEVARAVER_PATCH_HARNESS(patches::Format::vgi)
