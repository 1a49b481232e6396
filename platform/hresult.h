// Result codes of the accelerator interfaces (DXVA1, DXVA2, host callbacks), as their
// published documentation gives them. Failures have the top bit set.
#pragma once

#include <cstdint>

#include "include/qbh264vid.h"

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_FAIL = kQbFail;  // 0x80004005
constexpr HRESULT E_PENDING = HRESULT(0x8000000Au);
constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);

static_assert(E_FAIL == HRESULT(0x80004005u));

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }
