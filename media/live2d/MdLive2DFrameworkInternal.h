// What the framework's tests reach beside MdLive2DFramework.h: a filter that can make chosen
// allocations of the framework fail.
#pragma once

#include <cstddef>

// Called before each allocation of the framework; when it returns false the allocation fails.
// Null (the default) lets every allocation through to the library allocator.
typedef bool (*CUBISM_ALLOC_FILTER)(size_t size);
void SetCubismAllocFilter(CUBISM_ALLOC_FILTER filter);
