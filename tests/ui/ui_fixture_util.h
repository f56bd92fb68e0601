// Shared include for the kit's tests: the fixture plus small draw-list helpers.
#pragma once

#include "imgui_fixture.h"
