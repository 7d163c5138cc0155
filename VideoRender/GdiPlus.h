#pragma once
// The GDI+ class headers. They use min and max unqualified, which NOMINMAX
// takes away, and want the COM types declared first.
#include <windows.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>
#include <objidl.h>
