#pragma once
// The memo binding is shared by every subsystem's forms; it lives with the
// foundation now.
#include "base/ui/memo_binding.h"
