// A log of the device calls a back end makes on the system's Direct3D 11 or Direct3D 9: a copy of
// the platform's own table (MdGfxD3D11Platform.h, MdGfxD3D9Platform.h) whose device and context
// entries write the method's name, as the recording fakes of tests/unit name it, with the call's
// integer arguments and object pointers, then call the system. Installed for the life of the
// object; the system's table is put back at its end.
//
//     D3D11CallLog log;          // from now on every device and context call is written down
//     ... draw ...
//     log.Calls()                // name, integers, pointers (the receiver first)
#pragma once

#include "MdGfxD3D11Platform.h"
#include "MdGfxD3D9Platform.h"

#include <cstdint>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace calllog {

// One record per wrapped call. Integers and pointers go to separate lists, so their order relative
// to each other is lost: arguments (object, 0, 2, buffer) become args {0, 2} and pointers {object,
// buffer}. The result of the call is not kept.
struct Call {
    std::string name;
    // Enums and bools land here too. Widening keeps the sign of the source type: an unsigned
    // 32-bit 0xFFFFFFFF is stored as 4294967295, an int of -1 as -1.
    std::vector<int64_t> args;          // the integer arguments, in order
    // Addresses only, to compare and not to follow: no reference is taken, so an object may be
    // gone by the time the log is read and its address used again. For an array or an out
    // parameter this is the caller's address, not what lies there.
    std::vector<const void *> pointers; // the pointer arguments, in order (the receiver first)
};

// One vector for the whole program, shared by D3D11CallLog and D3D9CallLog. It has no lock, so
// wrapped calls must come from one thread at a time.
inline std::vector<Call> &Log() {
    static std::vector<Call> log;
    return log;
}
// The names of the methods the log installed last sees.
inline std::set<std::string> &Names() {
    static std::set<std::string> names;
    return names;
}

// The type picks the list at compile time. A float or a structure passed by value matches neither
// branch and leaves no trace, so the position in args is not the position in the parameter list.
template <class T> void Note(Call &c, T v) {
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        c.args.push_back(int64_t(v));
    else if constexpr (std::is_pointer_v<T>)
        c.pointers.push_back(reinterpret_cast<const void *>(v));
}

// One wrapped entry: I tells the entries of one function type apart.
template <int I, class F> struct Entry;
template <int I, class R, class... A> struct Entry<I, R (*)(A...)> {
    static inline R (*real)(A...) = nullptr;
    static inline const char *name = nullptr;
    // The comma fold notes the arguments from left to right, which is what puts the receiver first
    // in pointers.
    static R Call(A... a) {
        // Qualified because inside Entry the plain name Call means this function, not the record.
        calllog::Call c{name, {}, {}};
        (Note(c, a), ...);
        // Written before the system is called, so a call that fails is in the log as well, and any
        // wrapped call made during it comes after it.
        Log().push_back(std::move(c));
        return real(a...);
    }
};

// The signature is deduced from the slot, so a table entry can change its parameters without a
// change here.
template <int I, class R, class... A> void Wrap(R (*&slot)(A...), const char *name) {
    using E = Entry<I, R (*)(A...)>;
    // Must be read before the slot is overwritten; otherwise real would be E::Call itself and the
    // first call would recurse without end.
    E::real = slot;
    E::name = name;
    slot = &E::Call;
    Names().insert(name);
}

} // namespace calllog

// The counter gives each written use its own Entry. The number is fixed where the line stands, so
// a second log of the same class uses the same statics again; the table it copies must therefore
// hold the system's entries, not these wrappers.
#define ZV_CALL_LOG(member, name) calllog::Wrap<__COUNTER__>(table_.member, name)

class D3D11CallLog {
public:
    // Works on a copy of the platform's table. A slot that is not wrapped below keeps the system's
    // function: its calls work but are not logged.
    D3D11CallLog() : table_(D3D11Platform()) {
        calllog::Names().clear();
        ZV_CALL_LOG(release, "Release");
        ZV_CALL_LOG(deviceCreateBuffer, "CreateBuffer");
        ZV_CALL_LOG(deviceCreateTexture2D, "CreateTexture2D");
        ZV_CALL_LOG(deviceCreateTexture3D, "CreateTexture3D");
        ZV_CALL_LOG(deviceCreateShaderResourceView, "CreateShaderResourceView");
        ZV_CALL_LOG(deviceCreateRenderTargetView, "CreateRenderTargetView");
        ZV_CALL_LOG(deviceCreateDepthStencilView, "CreateDepthStencilView");
        ZV_CALL_LOG(deviceCreateInputLayout, "CreateInputLayout");
        ZV_CALL_LOG(deviceCreateVertexShader, "CreateVertexShader");
        ZV_CALL_LOG(deviceCreateGeometryShader, "CreateGeometryShader");
        ZV_CALL_LOG(deviceCreatePixelShader, "CreatePixelShader");
        ZV_CALL_LOG(deviceCreateBlendState, "CreateBlendState");
        ZV_CALL_LOG(deviceCreateDepthStencilState, "CreateDepthStencilState");
        ZV_CALL_LOG(deviceCreateRasterizerState, "CreateRasterizerState");
        ZV_CALL_LOG(deviceCreateSamplerState, "CreateSamplerState");
        ZV_CALL_LOG(contextClearState, "ClearState");
        ZV_CALL_LOG(contextFlush, "Flush");
        ZV_CALL_LOG(contextCSSetShader, "CSSetShader");
        ZV_CALL_LOG(contextCopyResource, "CopyResource");
        ZV_CALL_LOG(contextCopySubresourceRegion, "CopySubresourceRegion");
        ZV_CALL_LOG(contextDSSetShader, "DSSetShader");
        ZV_CALL_LOG(contextDraw, "Draw");
        ZV_CALL_LOG(contextDrawIndexed, "DrawIndexed");
        ZV_CALL_LOG(contextGSSetShader, "GSSetShader");
        ZV_CALL_LOG(contextHSSetShader, "HSSetShader");
        ZV_CALL_LOG(contextIASetIndexBuffer, "IASetIndexBuffer");
        ZV_CALL_LOG(contextIASetInputLayout, "IASetInputLayout");
        ZV_CALL_LOG(contextIASetPrimitiveTopology, "IASetPrimitiveTopology");
        ZV_CALL_LOG(contextIASetVertexBuffers, "IASetVertexBuffers");
        ZV_CALL_LOG(contextOMSetBlendState, "OMSetBlendState");
        ZV_CALL_LOG(contextOMSetDepthStencilState, "OMSetDepthStencilState");
        ZV_CALL_LOG(contextOMSetRenderTargets, "OMSetRenderTargets");
        ZV_CALL_LOG(contextPSSetConstantBuffers, "PSSetConstantBuffers");
        ZV_CALL_LOG(contextPSSetSamplers, "PSSetSamplers");
        ZV_CALL_LOG(contextPSSetShader, "PSSetShader");
        ZV_CALL_LOG(contextPSSetShaderResources, "PSSetShaderResources");
        ZV_CALL_LOG(contextRSSetState, "RSSetState");
        ZV_CALL_LOG(contextRSSetViewports, "RSSetViewports");
        ZV_CALL_LOG(contextResolveSubresource, "ResolveSubresource");
        ZV_CALL_LOG(contextVSSetConstantBuffers, "VSSetConstantBuffers");
        ZV_CALL_LOG(contextVSSetShader, "VSSetShader");
        ZV_CALL_LOG(contextClearDepthStencilView, "ClearDepthStencilView");
        ZV_CALL_LOG(contextClearRenderTargetView, "ClearRenderTargetView");
        ZV_CALL_LOG(contextMap, "Map");
        ZV_CALL_LOG(contextUnmap, "Unmap");
        ZV_CALL_LOG(contextUpdateSubresource, "UpdateSubresource");
        // Drops what an earlier log of either kind left behind, so the list starts empty.
        calllog::Log().clear();
        // Comes last, when every listed slot has its real function and name.
        SetD3D11Platform(&table_);
    }
    // Records and names stay in the shared lists after this, until the next log is constructed.
    ~D3D11CallLog() { SetD3D11Platform(nullptr); }
    // A copy's destructor would put the system's table back while the first object was still meant
    // to log.
    D3D11CallLog(const D3D11CallLog &) = delete;
    D3D11CallLog &operator=(const D3D11CallLog &) = delete;
    // A reference to the live list: a further device call may reallocate it, so copy a Call that
    // must outlast more drawing.
    const std::vector<calllog::Call> &Calls() const { return calllog::Log(); }
    // Forgets the calls so far, such as those of a set-up, and leaves the wrappers and Names() in
    // place.
    void Clear() { calllog::Log().clear(); }

private:
    D3D11_PLATFORM_FUNCS table_;
};

class D3D9CallLog {
public:
    // Constructing this while a D3D11CallLog lives empties that log's records and names;
    // afterwards the calls of both go into one list, where "Release" does not tell which side it
    // came from.
    D3D9CallLog() : table_(D3D9Platform()) {
        calllog::Names().clear();
        ZV_CALL_LOG(release, "Release");
        // Logged as "DevicePresent", not under the method's plain name Present; a search of the
        // log must use this spelling.
        ZV_CALL_LOG(devicePresent, "DevicePresent");
        ZV_CALL_LOG(deviceBeginScene, "BeginScene");
        ZV_CALL_LOG(deviceEndScene, "EndScene");
        ZV_CALL_LOG(deviceClear, "Clear");
        ZV_CALL_LOG(deviceColorFill, "ColorFill");
        ZV_CALL_LOG(deviceCreateCubeTexture, "CreateCubeTexture");
        ZV_CALL_LOG(deviceCreateDepthStencilSurface, "CreateDepthStencilSurface");
        ZV_CALL_LOG(deviceCreateIndexBuffer, "CreateIndexBuffer");
        ZV_CALL_LOG(deviceCreateOffscreenPlainSurface, "CreateOffscreenPlainSurface");
        ZV_CALL_LOG(deviceCreatePixelShader, "CreatePixelShader");
        ZV_CALL_LOG(deviceCreateRenderTarget, "CreateRenderTarget");
        ZV_CALL_LOG(deviceCreateTexture, "CreateTexture");
        ZV_CALL_LOG(deviceCreateVertexBuffer, "CreateVertexBuffer");
        ZV_CALL_LOG(deviceCreateVertexDeclaration, "CreateVertexDeclaration");
        ZV_CALL_LOG(deviceCreateVertexShader, "CreateVertexShader");
        ZV_CALL_LOG(deviceCreateVolumeTexture, "CreateVolumeTexture");
        ZV_CALL_LOG(deviceDrawIndexedPrimitive, "DrawIndexedPrimitive");
        ZV_CALL_LOG(deviceDrawIndexedPrimitiveUP, "DrawIndexedPrimitiveUP");
        ZV_CALL_LOG(deviceDrawPrimitiveUP, "DrawPrimitiveUP");
        ZV_CALL_LOG(deviceGetRenderTargetData, "GetRenderTargetData");
        ZV_CALL_LOG(deviceLightEnable, "LightEnable");
        ZV_CALL_LOG(deviceSetDepthStencilSurface, "SetDepthStencilSurface");
        ZV_CALL_LOG(deviceSetFVF, "SetFVF");
        ZV_CALL_LOG(deviceSetIndices, "SetIndices");
        ZV_CALL_LOG(deviceSetLight, "SetLight");
        ZV_CALL_LOG(deviceSetMaterial, "SetMaterial");
        ZV_CALL_LOG(deviceSetPixelShader, "SetPixelShader");
        ZV_CALL_LOG(deviceSetPixelShaderConstantB, "SetPixelShaderConstantB");
        ZV_CALL_LOG(deviceSetPixelShaderConstantF, "SetPixelShaderConstantF");
        ZV_CALL_LOG(deviceSetPixelShaderConstantI, "SetPixelShaderConstantI");
        ZV_CALL_LOG(deviceSetRenderState, "SetRenderState");
        ZV_CALL_LOG(deviceSetRenderTarget, "SetRenderTarget");
        ZV_CALL_LOG(deviceSetSamplerState, "SetSamplerState");
        ZV_CALL_LOG(deviceSetScissorRect, "SetScissorRect");
        ZV_CALL_LOG(deviceSetStreamSource, "SetStreamSource");
        ZV_CALL_LOG(deviceSetTexture, "SetTexture");
        ZV_CALL_LOG(deviceSetTextureStageState, "SetTextureStageState");
        ZV_CALL_LOG(deviceSetTransform, "SetTransform");
        ZV_CALL_LOG(deviceSetVertexDeclaration, "SetVertexDeclaration");
        ZV_CALL_LOG(deviceSetVertexShader, "SetVertexShader");
        ZV_CALL_LOG(deviceSetVertexShaderConstantB, "SetVertexShaderConstantB");
        ZV_CALL_LOG(deviceSetVertexShaderConstantF, "SetVertexShaderConstantF");
        ZV_CALL_LOG(deviceSetVertexShaderConstantI, "SetVertexShaderConstantI");
        ZV_CALL_LOG(deviceSetViewport, "SetViewport");
        ZV_CALL_LOG(deviceStretchRect, "StretchRect");
        ZV_CALL_LOG(deviceUpdateSurface, "UpdateSurface");
        ZV_CALL_LOG(deviceUpdateTexture, "UpdateTexture");
        // Lock and Unlock also carry a prefix in the log, "BufferLock" and "BufferUnlock".
        ZV_CALL_LOG(bufferLock, "BufferLock");
        ZV_CALL_LOG(bufferUnlock, "BufferUnlock");
        calllog::Log().clear();
        SetD3D9Platform(&table_);
    }
    ~D3D9CallLog() { SetD3D9Platform(nullptr); }
    D3D9CallLog(const D3D9CallLog &) = delete;
    D3D9CallLog &operator=(const D3D9CallLog &) = delete;
    const std::vector<calllog::Call> &Calls() const { return calllog::Log(); }
    void Clear() { calllog::Log().clear(); }

private:
    D3D9_PLATFORM_FUNCS table_;
};

#undef ZV_CALL_LOG
