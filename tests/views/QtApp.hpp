#pragma once

// Kept for the views tests that still include the application by its old
// name; new tests include tests/support/QtApp.hpp.
#include "tests/support/QtApp.hpp"
