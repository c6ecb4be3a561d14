#pragma once

#include "core/unique.h"

#include <windows.h>
#include <objbase.h>

#include <utility>

namespace tov::win32 {

using UniqueHandle = Unique<HANDLE, ::CloseHandle>;
using UniqueFile = Unique<HANDLE, ::CloseHandle, -1>; // INVALID_HANDLE_VALUE
using UniqueBitmap = Unique<HBITMAP, ::DeleteObject>;
using UniqueFont = Unique<HFONT, ::DeleteObject>;
using UniqueBrush = Unique<HBRUSH, ::DeleteObject>;
using UniqueMemoryDc = Unique<HDC, ::DeleteDC>;
using UniqueMenu = Unique<HMENU, ::DestroyMenu>;

// A named mutex of the session, held from construction to scope end. One that cannot be
// had within timeoutMs (it cannot be made, or its holder hangs) is not held: callers go on
// without it, as a rare race is better than a step that never happens.
class NamedLock {
public:
    NamedLock(const char* name, DWORD timeoutMs) : mutex_(CreateMutexA(nullptr, FALSE, name)) {
        if (mutex_) {
            const DWORD waited = WaitForSingleObject(mutex_.Get(), timeoutMs);
            held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        }
    }
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    ~NamedLock() {
        if (held_) {
            ReleaseMutex(mutex_.Get());
        }
    }

private:
    UniqueHandle mutex_;
    bool held_ = false;
};

// Selects a GDI object into a DC for the lifetime of the guard.
class SelectGuard {
public:
    SelectGuard(HDC dc, HGDIOBJ obj) : dc_(dc), old_(SelectObject(dc, obj)) {}
    SelectGuard(const SelectGuard&) = delete;
    SelectGuard& operator=(const SelectGuard&) = delete;
    ~SelectGuard() { SelectObject(dc_, old_); }

private:
    HDC dc_;
    HGDIOBJ old_;
};

// A window's DC from GetDC, released at scope end.
class WindowDc {
public:
    explicit WindowDc(HWND wnd) : wnd_(wnd), dc_(GetDC(wnd)) {}
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    ~WindowDc() {
        if (dc_) {
            ReleaseDC(wnd_, dc_);
        }
    }
    HDC Get() const { return dc_; }

private:
    HWND wnd_;
    HDC dc_;
};

// A COM interface pointer; released when it goes.
template <typename I> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { Reset(); }

    I* Get() const { return p_; }
    I* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters: releases what is held first.
    I** Put() {
        Reset();
        return &p_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    void Reset() {
        if (p_) {
            p_->Release();
            p_ = nullptr;
        }
    }

private:
    I* p_ = nullptr;
};

// CoInitialize for a scope; balanced whatever CoInitialize answered, since
// S_FALSE (already initialised) needs its CoUninitialize as well.
class ComInit {
public:
    ComInit() : result_(CoInitialize(nullptr)) {}
    ComInit(const ComInit&) = delete;
    ComInit& operator=(const ComInit&) = delete;
    ~ComInit() {
        if (SUCCEEDED(result_)) {
            CoUninitialize();
        }
    }

private:
    HRESULT result_;
};

} // namespace tov::win32
