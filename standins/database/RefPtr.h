#pragma once
// Intrusive reference-counted pointer for objects with AddRef and Release (Db):
// taking or copying the pointer adds a reference, letting go releases it.
#include <ComPtr.h>

template <typename T>
using RefPtr = ComPtr<T, CountedRefs>;
