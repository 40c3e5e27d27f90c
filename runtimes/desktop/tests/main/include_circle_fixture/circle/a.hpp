#pragma once

#include "circle/b.hpp"
#include "circle/c.hpp"
