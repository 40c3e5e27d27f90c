#pragma once

#include "circle/a.hpp"
