// The Win32 side of the text entry that the layer's outer shell starts, ends and serves.
#pragma once

#include "Windows/MdWinAPI.h"

#include <msctf.h>

#include <cstddef>

// The system headers of this tool chain lack the candidate-list element of TSF.
#ifndef TF_TMAE_UIELEMENTENABLEDONLY
#define TF_TMAE_UIELEMENTENABLEDONLY 0x00000004
#endif

struct ITfCandidateListUIElement : public ITfUIElement {
    virtual HRESULT STDMETHODCALLTYPE GetUpdatedFlags(DWORD *flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDocumentMgr(ITfDocumentMgr **manager) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCount(UINT *count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSelection(UINT *index) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetString(UINT index, BSTR *text) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPageIndex(UINT *index, UINT size, UINT *pageCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPageIndex(UINT *index, UINT pageCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPage(UINT *page) = 0;
};

inline const IID kIID_ITfCandidateListUIElement = {0xea1ea138, 0x19df, 0x11d7, {0xa6, 0xd2, 0x00, 0x06, 0x5b, 0x84, 0x43, 0x5c}};

// The IME's candidate list as the window side keeps it (IMM32 layout), and the size of its block;
// null and 0 without one.
const CANDIDATELIST *GetImeCandidateList(size_t *bytes);

// Installs the text entry's window handlers (MdWindowWin.h): WM_KEYDOWN and WM_CHAR, the IME
// messages, the IME's switch at the window's creation and its end, and its restore on
// activation. The layer's start-up calls it before the window is made.
void InstallTextInputWindowHandlers();
// Starts the text entry: the ring, the fields, the IME, and the environment, which takes the
// clipboard of the layer's outer shell (GetClipboardTextWide and SetClipboardTextWide).
int InitTextInput(int (*getClipboardText)(char16_t *buffer, size_t bufferBytes),
                  int (*setClipboardText)(const char16_t *text));
int TermTextInput();
// The per-frame text-input service: the IME's restore, then the active field's editing.
int ServiceTextInput();
